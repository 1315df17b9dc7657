/*
 * Routes a request by path and method and turns the outcome, or an exception, into a status with a
 * JSON or file body. A submitted run goes through the cheap checks first, is then replayed in the
 * pool, and is stored only if the replay reaches the claimed score. Board and run lookups read the
 * store, while the daily start is computed from the date alone. The handlers share the settings
 * and the pool, but each thread talks to a store of its own.
 */
#include "server/api.hpp"

#include "app/run_file.hpp"
#include "engine/core/random_source.hpp"
#include "server/submission.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace wj::board {

namespace {

using nlohmann::json;

// dump() throws on text that is not valid UTF-8; handle() turns that into a 500.
api_response answer(int status, const json& body) {
    return {status, "application/json", body.dump()};
}

api_response error(int status, const std::string& why) {
    return answer(status, {{"error", why}});
}

// The value of `key` in a query string, or "".
std::string query_value(const std::string& query, const std::string& key) {
    std::size_t from = 0;
    while (from <= query.size()) {
        // In "limit=5&daily=1" the first '&' is at 7, so the next pair starts at 8. Without a
        // further '&' the end is clamped to the size, and from then passes it and ends the loop.
        const std::size_t amp = std::min(query.find('&', from), query.size());
        const std::string pair = query.substr(from, amp - from);
        const std::size_t eq = pair.find('=');
        if (pair.substr(0, eq) == key) {
            // The first match wins, and its value is returned as sent, with no percent-decoding.
            return eq == std::string::npos ? "" : pair.substr(eq + 1);
        }
        from = amp + 1;
    }
    return {};
}

const char* type_of(const std::filesystem::path& p) {
    const std::string ext = p.extension().string();
    if (ext == ".html") {
        return "text/html; charset=utf-8";
    }
    if (ext == ".js") {
        return "text/javascript";
    }
    // Browsers compile a module while it streams in only under this type.
    if (ext == ".wasm") {
        return "application/wasm";
    }
    if (ext == ".json" || ext == ".webmanifest") {
        return "application/json";
    }
    if (ext == ".png") {
        return "image/png";
    }
    if (ext == ".css") {
        return "text/css";
    }
    return "application/octet-stream";
}

// The largest file the page has (the game's data) is a few MB.
constexpr std::uintmax_t largest_page_file = std::uintmax_t{64} << 20;

} // namespace

std::string run_identity(const run_record& r) {
    const std::string text = run_identity_text(r);
    // Two digests with different mixing run over the same bytes, both wrapping modulo 2^64. The
    // store keeps the result as a key, so a change to either would make runs already on the board
    // look new.
    std::uint64_t a = 0xcbf29ce484222325ULL;
    std::uint64_t b = 5381;
    for (unsigned char c : text) {
        a = (a ^ c) * 0x100000001b3ULL;
        b = b * 33 + c + (b >> 29);
    }
    // 32 hex digits and the terminator fit; the zero padding keeps the length fixed.
    char out[40];
    std::snprintf(out, sizeof out, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return out;
}

api::api(api_settings settings, replay_pool& pool) : settings_(std::move(settings)), pool_(pool) {}

board_store& api::store() const {
    // Made on the thread's first use and kept until the thread ends, so later requests on it reuse
    // the connection.
    thread_local std::unique_ptr<board_store> mine;
    if (!mine) {
        mine = std::make_unique<board_store>(settings_.redis);
    }
    return *mine;
}

api_response api::handle(const api_request& r) const {
    const std::size_t q = r.target.find('?');
    const std::string path = r.target.substr(0, q);
    const std::string query = q == std::string::npos ? "" : r.target.substr(q + 1);
    try {
        // Tested before the GET check because this is the one path that takes a POST.
        if (path == "/api/runs") {
            return r.method == "POST" ? submit(r) : error(405, "POST a run here");
        }
        if (r.method != "GET") {
            return error(405, "only GET here");
        }
        if (path == "/api/board") {
            return board(query);
        }
        if (path.rfind("/api/runs/", 0) == 0) {
            // 10 is the length of "/api/runs/", so "/api/runs/42" passes on "42".
            return run(path.substr(10));
        }
        if (path == "/api/daily") {
            return daily();
        }
        // Stops unknown API names from being looked up as page files.
        if (path.rfind("/api/", 0) == 0) {
            return error(404, "no such call");
        }
        return file(path);
    } catch (const board_store_error& e) {
        // Caught ahead of the general handler, so trouble with the store answers 503, which
        // invites a retry, and not 500.
        std::fprintf(stderr, "walljump-server: %s\n", e.what());
        return error(503, "the board is out of reach; try again");
    } catch (const std::exception& e) {
        // A fault of ours: the request gets an answer and the server goes on.
        std::fprintf(stderr, "walljump-server: %s %s: %s\n", r.method.c_str(), path.c_str(), e.what());
        return error(500, "the server failed on this request");
    }
}

api_response api::submit(const api_request& r) const {
    auto read = read_submission(r.body);
    if (const refusal* no = std::get_if<refusal>(&read)) {
        return error(no->status, no->error);
    }
    const submission& s = std::get<submission>(read);
    if (s.run.rules != settings_.rules) {
        return error(409, "the run was played under other rules (the board's are " + settings_.rules + ")");
    }
    // Read once, so a run checked just before midnight UTC is still filed under the day it was
    // checked against.
    const std::string day = today();
    const bool from_daily_start = s.run.random == random_source(daily_seed(day)).state();
    if (s.daily && !from_daily_start) {
        return error(409, "the daily board takes only runs from today's start");
    }
    const std::string identity = run_identity(s.run);
    // Comes before the rate count and the replay, so a repeated run costs neither.
    if (store().holds(identity)) {
        return error(409, "the same run is on the board already");
    }
    // Counting also increments, and a limit of 0 skips it altogether. With 60, the sixtieth run in
    // a minute passes and the sixty-first is refused.
    if (settings_.rate_limit > 0 && store().count_run_from(r.address) > settings_.rate_limit) {
        return error(429, "too many runs from one address this minute");
    }
    const std::string text = run_file_text(s.run);
    const verdict v = pool_.replay(text);
    switch (v.what) {
    case verdict::kind::reached:
        break;
    case verdict::kind::no_end:
        return error(422, "the run does not end within 30 minutes of game time");
    case verdict::kind::press_after_end:
        return error(422, "a press comes after the run ended (at step " + std::to_string(v.steps) + ")");
    case verdict::kind::over_limit:
        return error(422, "the replay ran past its time limit");
    case verdict::kind::failed:
        return error(503, "the replay failed; try again");
    }
    if (v.score != s.score) {
        return answer(422, {{"error", "the replay reached another score"}, {"score", v.score}});
    }
    // A run from today's start joins the day's board even if it did not ask to; s.daily only
    // chooses which board's rank is answered.
    const stored_run kept = store().store(identity, s.name, s.score, text, from_daily_start ? day : "", s.daily);
    // Another request may have stored the same run during the replay; the store's single-step
    // claim decides which one came first.
    if (!kept.fresh) {
        return error(409, "the same run is on the board already");
    }
    return answer(201, {{"id", kept.id}, {"score", s.score}, {"rank", kept.rank}});
}

api_response api::board(const std::string& query) const {
    int limit = 10;
    if (const std::string l = query_value(query, "limit"); !l.empty()) {
        char* end = nullptr;
        const long v = std::strtol(l.c_str(), &end, 10);
        // The whole text must be a number: "10x" stops at the x and is refused. An overflowing
        // value becomes the largest or smallest long and fails the range. A missing or empty limit
        // keeps 10.
        if (*end != '\0' || v < 1 || v > 100) {
            return error(400, "limit is from 1 to 100");
        }
        limit = static_cast<int>(v);
    }
    const bool daily_board = query_value(query, "daily") == "1";
    json entries = json::array();
    // An empty day selects the all-time board.
    for (const board_entry& e : store().top(daily_board ? today() : "", limit)) {
        entries.push_back({{"rank", e.rank}, {"name", e.name}, {"score", e.score}, {"id", e.id}});
    }
    return answer(200, {{"entries", entries}});
}

api_response api::run(const std::string& id) const {
    // The id becomes part of a store key, so only digits get through; 20 of them hold any 64-bit
    // number.
    if (id.empty() || id.size() > 20 || id.find_first_not_of("0123456789") != std::string::npos) {
        return error(404, "no such run");
    }
    const auto e = store().run(id);
    if (!e) {
        return error(404, "no such run");
    }
    return answer(200, {{"id", id}, {"name", e->name}, {"score", e->score}, {"rank", e->rank}, {"run", e->run}});
}

api_response api::daily() const {
    const std::string day = today();
    const std::uint64_t seed = daily_seed(day);
    json words = json::array();
    // 16 hex digits and the terminator.
    char hex[17];
    for (std::uint64_t w : random_source(seed).state()) {
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(w));
        words.push_back(hex);
    }
    // The seed and the state words go out as strings because a JavaScript number holds integers
    // exactly only up to 2^53.
    return answer(200, {{"date", day}, {"seed", std::to_string(seed)}, {"random", words}});
}

api_response api::file(const std::string& path) const {
    // Only plain names below the web folder: no "..", no hidden files, nothing encoded.
    std::string rel = path == "/" ? "index.html" : path.substr(1);
    if (rel.empty() || rel.find("..") != std::string::npos || rel.find("//") != std::string::npos ||
        rel.front() == '.' || rel.find("/.") != std::string::npos ||
        rel.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-/") !=
            std::string::npos ||
        settings_.web_dir.empty()) {
        return error(404, "no such file");
    }
    const std::filesystem::path p = std::filesystem::path(settings_.web_dir) / rel;
    std::error_code ec;
    // If the size cannot be read, file_size gives the largest uintmax_t, which this comparison
    // refuses too.
    if (!std::filesystem::is_regular_file(p, ec) || std::filesystem::file_size(p, ec) > largest_page_file) {
        return error(404, "no such file");
    }
    std::ifstream in(p, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return {200, type_of(p), bytes.str()};
}

} // namespace wj::board
