/*
 * Keeps the game in touch with the online board: it fetches today's start, the top rows and the
 * player's rank, and submits or shares the run that last ended. Requests leave through the
 * transport, and each answer waits in a locked inbox until take_answers() runs its handler on the
 * main thread, so the handlers change the view and the store without locks. The first request, for
 * the daily start, opens the board: refreshing and submitting do nothing until it succeeds. A new
 * play scene drops the ended run.
 */
#include "app/board_client.hpp"

#include "app/run_link.hpp"
#include "engine/core/kv_store.hpp"
#include "engine/core/random_source.hpp"
#include "engine/core/world.hpp"

#include <nlohmann/json.hpp>

#include <deque>
#include <utility>

namespace wj {

namespace {

using nlohmann::json;

constexpr int top_rows = 10;

// The reason a refusal gives, else a plain line for its code.
std::string refusal_line(const board_reply& r) {
    if (r.status == 0) {
        return "the board could not be reached";
    }
    // With exceptions turned off, a body that is not JSON parses to a discarded value, which fails
    // is_object() and falls through to the plain line with the code.
    const json v = json::parse(r.body, nullptr, false);
    if (v.is_object() && v.contains("error") && v["error"].is_string()) {
        std::string why = v["error"].get<std::string>();
        // An error "too low" with score 12 reads "refused: too low (12)".
        if (v.contains("score") && v["score"].is_number_integer()) {
            why += " (" + std::to_string(v["score"].get<int>()) + ")";
        }
        return "refused: " + why;
    }
    return "refused (" + std::to_string(r.status) + ")";
}

// Reads the four words of random state, each a string of 16 characters in base 16. One bad word
// refuses the whole set, so a start is never partly applied.
std::optional<std::array<std::uint64_t, 4>> daily_words(const json& v) {
    if (!v.is_object() || !v.contains("random") || !v["random"].is_array() || v["random"].size() != 4) {
        return std::nullopt;
    }
    std::array<std::uint64_t, 4> words{};
    for (std::size_t i = 0; i < 4; ++i) {
        const json& w = v["random"][i];
        if (!w.is_string() || w.get<std::string>().size() != 16) {
            return std::nullopt;
        }
        try {
            std::size_t used = 0;
            words[i] = std::stoull(w.get<std::string>(), &used, 16);
            // stoull stops quietly at the first character that is not a hex digit: "12" followed
            // by fourteen letters z gives used = 2 and is refused here. With no digit at the front
            // it throws instead.
            if (used != 16) {
                return std::nullopt;
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return words;
}

} // namespace

// Answers arrive on the transport's thread; the main thread takes them in.
struct board_client::inbox {
    // Guards the answers, which transport threads append while the main thread takes them out.
    std::mutex lock;
    std::deque<std::pair<board_reply, std::function<void(const board_reply&)>>> answers;
};

board_client::board_client(world& w, kv_store& store, std::unique_ptr<board_transport> transport, std::string page,
                           std::function<std::string()> rules, board_hooks hooks)
    : world_(w), store_(store), transport_(std::move(transport)), page_(std::move(page)), hooks_(std::move(hooks)),
      inbox_(std::make_shared<inbox>()) {
    // The callbacks below capture this, so they first test this weak pointer: once the inbox has
    // expired, the client is gone and they must not touch it.
    std::weak_ptr<inbox> alive = inbox_;
    // Before the run recorders' own hook: the daily start is in place when they read the start.
    w.on_scene_start([this, alive](const std::string& scene) {
        if (alive.expired() || scene != "walljump") {
            return;
        }
        // The request for a daily start is used up by one play scene, so the run after it starts
        // normally unless play_daily() is called again.
        daily_run_ = daily_next_ && daily_.has_value();
        daily_next_ = false;
        if (daily_run_) {
            engine_random().set_state(*daily_);
        }
        if (ended_) {
            ended_.reset();
            set_answer("");
        }
    });
    recorder_ = std::make_unique<run_recorder>(w, std::move(rules), [this, alive](const run_record& r, int, int score) {
        if (!alive.expired()) {
            ended_ = ended_run{r, score, daily_run_, false};
            ++view_.changes;
        }
    });
    ask("GET", "api/daily", "", [this](const board_reply& r) {
        if (r.status != 200) {
            return;
        }
        daily_ = daily_words(json::parse(r.body, nullptr, false));
        if (daily_) {
            view_.shown = true;
            refresh();
        }
    });
}

board_client::~board_client() {
    // Answers still on their way find nothing to tell.
    transport_.reset();
}

void board_client::ask(const std::string& method, const std::string& target, const std::string& body,
                       std::function<void(const board_reply&)> then) {
    // The answer holds the inbox only weakly: one that comes after the client has gone is dropped,
    // and its handler never runs.
    std::weak_ptr<inbox> to = inbox_;
    transport_->send(method, target, body, [to, then = std::move(then)](board_reply r) mutable {
        if (auto in = to.lock()) {
            std::lock_guard<std::mutex> hold(in->lock);
            in->answers.emplace_back(std::move(r), std::move(then));
        }
    });
}

void board_client::take_answers() {
    transport_->poll();
    std::deque<std::pair<board_reply, std::function<void(const board_reply&)>>> now;
    {
        std::lock_guard<std::mutex> hold(inbox_->lock);
        // Swapping the queue out keeps the lock short and lets handlers run without it. A handler
        // may call ask() again, and an answer given inside that send would lock this same mutex
        // twice.
        now.swap(inbox_->answers);
    }
    for (auto& [reply, then] : now) {
        then(reply);
        ++view_.changes;
    }
}

void board_client::refresh() {
    if (!view_.shown) {
        return;
    }
    ask("GET", "api/board?limit=" + std::to_string(top_rows), "", [this](const board_reply& r) {
        const json v = json::parse(r.body, nullptr, false);
        if (r.status != 200 || !v.is_object() || !v.contains("entries") || !v["entries"].is_array()) {
            return;
        }
        // The old rows are cleared only after the answer has passed its checks, so a failed
        // refresh leaves the last good list in place.
        view_.top.clear();
        for (const json& e : v["entries"]) {
            // A missing key yields a null here, which fails the type test, so a faulty row is
            // skipped without an exception.
            if (e.is_object() && e.value("rank", json()).is_number_integer() && e.value("name", json()).is_string() &&
                e.value("score", json()).is_number_integer()) {
                view_.top.push_back({e["rank"].get<int>(), e["name"].get<std::string>(), e["score"].get<int>()});
            }
        }
    });
    const int best = store_.get_int(board_best_id_key, 0);
    if (best > 0) {
        ask("GET", "api/runs/" + std::to_string(best), "", [this](const board_reply& r) {
            const json v = json::parse(r.body, nullptr, false);
            if (r.status == 200 && v.is_object() && v.value("rank", json()).is_number_integer()) {
                view_.best_rank = v["rank"].get<int>();
            }
        });
    }
}

void board_client::play_daily() {
    daily_next_ = daily_.has_value();
}

void board_client::set_answer(std::string line) {
    view_.answer = std::move(line);
    ++view_.changes;
}

// Unpacks four characters from each stored integer, lowest byte first, until a zero byte or all 16
// are read. "Bob" is stored as 0x626f42: 0x42 is B, 0x6f is o, 0x62 is b, and the zero above them
// ends the name.
std::string board_client::player_name() const {
    std::string name;
    for (const char* key : board_name_keys) {
        const auto packed = static_cast<std::uint32_t>(store_.get_int(key, 0));
        for (int i = 0; i < 4; ++i) {
            const char c = static_cast<char>((packed >> (8 * i)) & 0x7f);
            if (c == '\0') {
                return valid_player_name(name) ? name : std::string();
            }
            name += c;
        }
    }
    return valid_player_name(name) ? name : std::string();
}

void board_client::named(const std::string& name) {
    const bool waited = submit_waits_for_name_;
    // Cleared before the name is checked, so declining or giving an invalid name also cancels the
    // waiting submission.
    submit_waits_for_name_ = false;
    if (!valid_player_name(name)) {
        if (waited) {
            set_answer(name.empty() ? "" : "a name is 1 to 16 letters, digits, spaces, - or _");
        }
        return;
    }
    // Every key is written, even past the end of the name, so a shorter name leaves nothing of a
    // longer one. "Alice" puts "Alic" in the first, "e" in the second and zero in the others.
    for (std::size_t k = 0; k < board_name_keys.size(); ++k) {
        std::uint32_t packed = 0;
        for (std::size_t i = 0; i < 4 && k * 4 + i < name.size(); ++i) {
            packed |= std::uint32_t{static_cast<unsigned char>(name[k * 4 + i])} << (8 * i);
        }
        store_.set_int(board_name_keys[k], static_cast<int>(packed));
    }
    store_.save();
    if (waited) {
        send_submission();
    }
}

void board_client::submit_ended_run() {
    if (!ended_ || ended_->submitted || view_.submitting || !view_.shown) {
        return;
    }
    if (player_name().empty()) {
        // Set before the hook is called, since the hook may answer through named() at once.
        submit_waits_for_name_ = true;
        set_answer("your name for the board?");
        if (hooks_.ask_name) {
            hooks_.ask_name();
        }
        return;
    }
    send_submission();
}

void board_client::send_submission() {
    // A new play scene may have dropped the run while the player was typing a name.
    if (!ended_) {
        return;
    }
    run_record r = ended_->run;
    r.name = player_name();
    const json body = {{"name", r.name}, {"score", ended_->score}, {"run", run_file_text(r)}, {"daily", ended_->daily}};
    view_.submitting = true;
    set_answer("submitting...");
    // Copied because the ended run may be gone when the answer arrives.
    const int score = ended_->score;
    ask("POST", "api/runs", body.dump(), [this, score](const board_reply& reply) {
        view_.submitting = false;
        const json v = json::parse(reply.body, nullptr, false);
        if (reply.status != 201 || !v.is_object() || !v.value("rank", json()).is_number_integer() ||
            !v.value("id", json()).is_string()) {
            set_answer(refusal_line(reply));
            return;
        }
        if (ended_) {
            ended_->submitted = true;
        }
        const int rank = v["rank"].get<int>();
        set_answer("ranked #" + std::to_string(rank));
        // The best submitted run is the one whose rank the menu shows.
        const std::string id = v["id"].get<std::string>();
        // The default of -1 lets a first score of 0 count, and a tie goes to the newer run. At
        // most nine digits keep the id within an int.
        if (score >= store_.get_int(board_best_score_key, -1) && id.size() < 10 &&
            id.find_first_not_of("0123456789") == std::string::npos) {
            store_.set_int(board_best_id_key, std::stoi(id));
            store_.set_int(board_best_score_key, score);
            store_.save();
            view_.best_rank = rank;
        }
        refresh();
    });
}

void board_client::share_ended_run() {
    if (!ended_) {
        return;
    }
    run_record r = ended_->run;
    r.name = player_name();
    // The run travels after the #, a part of the address that browsers do not send to the server.
    const std::string link = page_ + "index.html#run=" + run_link_text(r);
    world_.log("share: " + link);
    if (hooks_.give_link) {
        hooks_.give_link(link);
    }
    set_answer("link copied");
}

void board_client::press(vec2 at) {
    recorder_->press(at);
}

} // namespace wj
