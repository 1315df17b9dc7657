#include "app/session.hpp"

#include "app/board_client.hpp"
#include "app/rules_version.hpp"
#include "app/run_link.hpp"
#include "app/wiring.hpp"
#include "engine/core/builtin_components.hpp"
#include "engine/core/json_file.hpp"
#include "engine/core/player_controls.hpp"
#include "engine/core/random_source.hpp"
#include "engine/services/service_host.hpp"
#include "game/platform/audio.hpp"
#include "game/run/Global.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stdlib.h>

namespace wj {

std::string default_data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return std::string(xdg) + "/walljump";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::string(home) + "/.local/share/walljump";
    }
    return "walljump-data";
}

std::string find_assets_dir(const std::string& given) {
    if (!given.empty()) {
        return given;
    }
    if (const char* env = std::getenv("WJ_ASSETS"); env && *env) {
        return env;
    }
    return WJ_ASSETS_DIR;
}

namespace {

// The run of a page's address holding `#run=...`, or of the run's text alone.
run_record read_link(const std::string& given) {
    const std::string_view in_address = run_link_in(given);
    return read_run_link(in_address.empty() ? std::string_view(given) : in_address);
}

// A run file, or else a recording, from the --replay file's first line.
std::optional<run_record> read_run_if_one(const std::string& path, std::string& text) {
    try {
        text = read_file_text(path, press_file_limit);
    } catch (const json_file_error& e) {
        throw press_file_error(e.what());
    }
    if (!looks_like_run_file(text)) {
        return std::nullopt;
    }
    if (text.size() > run_file_limit) {
        throw run_file_error(path + ": a run file holds at most 1 MiB");
    }
    return parse_run_file(path, text);
}

void write_run_file(const std::string& dir, const run_record& r, int number) {
    const std::string path = dir + "/run-" + std::to_string(number) + ".txt";
    file_handle f(std::fopen(path.c_str(), "w"));
    const std::string text = run_file_text(r);
    if (!f || std::fwrite(text.data(), 1, text.size(), f.get()) != text.size() || std::fflush(f.get()) != 0) {
        std::fprintf(stderr, "walljump: %s: the run file cannot be written\n", path.c_str());
    }
}

} // namespace

tuning_table load_tuning(const options& o) {
    tuning_table t = tuning_table::load(find_assets_dir(o.assets_dir) + "/tuning.json");
    apply_changes(t, o.sets);
    return t;
}

const std::string& session::rules() {
    if (!rules_) {
        rules_ = work_out_rules_();
    }
    return *rules_;
}

// The constructor keeps to what every launch does; what only some flags ask for is done by the
// functions after it, kept out of line (session.hpp): the page compiles each function the first
// time it runs, the whole of it, on the thread that draws, before its first picture.
session::session(const options& given) : opts_(given) {
    std::optional<run_record> start_from;
    if (!opts_.replay_file.empty() || !opts_.watch_link.empty() || !opts_.start_link.empty()) {
        start_from = take_replay_and_start();
    }
    const options& o = opts_;
    registry_ = std::make_shared<component_registry>();
    register_engine_components(*registry_);
    register_game_components(*registry_);
    const std::string assets_dir = find_assets_dir(o.assets_dir);
#ifdef __EMSCRIPTEN__
    // The page shows its first scene before it needs any other: the rest is read after its first
    // frames (web_main.cpp), or when a scene not read yet is first asked for. Its scene files are
    // the build's own, checked by the native build's tests.
    library_ = scene_library::load_first(assets_dir, o.scene, *registry_);
#else
    library_ = scene_library::load(assets_dir, *registry_);
#endif
    const tuning_table tuned = load_tuning(o);
    // The numbers in force, --set included: a run kept under changed numbers carries rules of
    // their own, which --verify and the board refuse.
    work_out_rules_ = [assets_dir, tuned] { return rules_version(assets_dir, tuned); };
#ifdef __EMSCRIPTEN__
    // The page works them out after its first frame (the scene files read again, their text
    // digested), or when the first run starts if that comes sooner: the files are the page's own.
    const bool rules_now = run_replay_ || start_from;
#else
    // As the files stand at the launch.
    const bool rules_now = run_replay_ || start_from || !o.run_files_dir.empty() || !o.board_url.empty();
#endif
    if (rules_now) {
        rules();
    }
    if (run_replay_ && run_replay_->rules != rules()) {
        refuse_replay_rules();
    }

    world_ = std::make_unique<world>(registry_);
    world_->make_current();
    world_->set_scene_library(library_);
    world_->set_tuning(std::make_shared<const tuning>(tuned.values()));
    world_->set_log_to_stderr(!o.quiet);

    std::uint64_t seed = o.seed;
    if (!o.seed_given) {
        seed = o.headless ? 1 : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    engine_random().reseed(seed);
    seed_ = seed;

    if (!o.trace_file.empty()) {
        open_trace();
    }

    // A run with changed numbers never writes the player's own records.
    if (o.fresh_data || (!o.sets.empty() && o.data_dir.empty())) {
        make_fresh_folder();
    }
    const std::string data_dir = !fresh_data_.path.empty() ? fresh_data_.path
                                 : o.data_dir.empty()      ? default_data_dir()
                                                           : o.data_dir;
    if (const std::string refused = folder_refusal(data_dir, false); !refused.empty()) {
        refuse_data_folder(data_dir, refused);
    }
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    // Watching a run keeps nothing: its records stay in memory.
    store_ = std::make_unique<kv_store>(run_replay_ ? std::make_unique<memory_kv_backend>()
                                                    : open_store_backend(*world_, data_dir,
                                                                         fresh_data_.path.empty()
                                                                             ? store_keeping::past_a_crash
                                                                             : store_keeping::this_session_only),
                                        store_merge_rules());
    world_->set_store(store_.get());

    physics_ = make_physics(*world_);
    world_->set_physics(physics_.get());
    // Each scene starts on a physics stage of its own (the old scene's bodies are gone by then), so
    // the play's physics never depends on the scenes and runs before it: a run replayed alone
    // meets the very Box2D state it was played on.
    world_->on_scene_start([this](const std::string&) {
        world_->set_physics(nullptr);
        physics_ = make_physics(*world_);
        world_->set_physics(physics_.get());
    });
    services_ = wire_services(*world_, o, data_dir);
    if (!run_replay_) {
        wire_trace_probes(*world_);
    }

    if (o.bot || !o.taps_file.empty() || !o.record_file.empty()) {
        wire_players_and_records();
    }

    // Watching a run shows no board: the run is someone else's.
    if (!o.board_url.empty() && !run_replay_) {
        std::string page = o.board_url;
        if (page.back() != '/') {
            page += '/';
        }
        board_ = std::make_unique<board_client>(
            *world_, *store_, open_board_transport(o.board_url), page, [this] { return rules(); }, board_hooks{});
        install_online_board(board_.get());
    }

    if (!o.run_files_dir.empty()) {
        keep_run_files();
    }

    // The game's pause control stops the world once the step it was pressed in is over. A run
    // file holds only what reached the game, so its replay plays straight through a pause.
    set_pause_receiver([this](std::string_view reason) {
        if (!run_replay_) {
            pause_asked_ = std::string(reason);
        }
    });

    if (run_replay_ || start_from) {
        begin_given_run(start_from);
    } else if (!o.scene.empty()) {
        world_->load_scene_now(o.scene);
    } else {
        const std::string* first = library_->scene_at(0);
        if (!first) {
            throw std::runtime_error("no scene at build index 0 (assets/scenes/build.json)");
        }
        world_->load_scene_now(*first);
    }
}

std::optional<run_record> session::take_replay_and_start() {
    std::string replay_text;
    if (!opts_.replay_file.empty()) {
        run_replay_ = read_run_if_one(opts_.replay_file, replay_text);
    } else if (!opts_.watch_link.empty()) {
        run_replay_ = read_link(opts_.watch_link);
    }
    std::optional<run_record> start_from;
    if (!opts_.start_link.empty()) {
        start_from = read_link(opts_.start_link);
        start_from->presses.clear();
        opts_.dt = run_step;
    }
    if (run_replay_) {
        // A run file starts in the play, at the shipped step, its presses counted in steps.
        opts_.scene.clear();
        opts_.dt = run_step;
        for (const run_press& p : run_replay_->presses) {
            scripted_press s;
            s.frame = p.step;
            s.at = p.at;
            taps_.emplace(p.step, s);
        }
    } else if (!opts_.replay_file.empty()) {
        // A recording brings its own seed, step and first scene.
        recording r = parse_recording(opts_.replay_file, replay_text);
        for (const auto& w : r.warnings) {
            std::fprintf(stderr, "walljump: %s\n", w.c_str());
        }
        opts_.seed = r.seed;
        opts_.seed_given = true;
        opts_.dt = r.dt;
        if (!r.scene.empty()) {
            opts_.scene = r.scene;
        }
        for (const auto& p : r.presses) {
            taps_.emplace(p.frame, p);
        }
    }
    return start_from;
}

void session::refuse_replay_rules() {
    throw run_file_error((opts_.replay_file.empty() ? std::string("the link") : opts_.replay_file) +
                         ": the run was played under other rules (" + run_replay_->rules + "; this game's are " +
                         rules() + ")");
}

void session::refuse_data_folder(const std::string& data_dir, const std::string& refused) {
    throw std::runtime_error("the data folder " + data_dir + ": " + refused);
}

void session::open_trace() {
    const options& o = opts_;
    if (o.trace_file == "-") {
        trace_file_ = stdout;
    } else {
        own_trace_file_.reset(std::fopen(o.trace_file.c_str(), "w"));
        if (!own_trace_file_) {
            throw std::runtime_error(o.trace_file + ": cannot be written");
        }
        trace_file_ = own_trace_file_.get();
    }
    trace_ = std::make_unique<trace_writer>(trace_file_);
    world_->set_trace(trace_.get());
}

void session::make_fresh_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "walljump-data-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a fresh data folder in " +
                                 std::filesystem::temp_directory_path().string());
    }
    fresh_data_.path = pattern;
}

void session::wire_players_and_records() {
    const options& o = opts_;
    if (o.bot) {
        bot_ = std::make_unique<bot>(o.bot_skill, seed_);
    }
    if (!o.taps_file.empty()) {
        for (const auto& p : read_taps(o.taps_file)) {
            taps_.emplace(p.frame, p);
        }
    }

    if (!o.record_file.empty()) {
        record_ = std::make_unique<recording_writer>(o.record_file, seed_, o.dt, o.scene);
    }
}

void session::keep_run_files() {
    std::error_code ec;
    std::filesystem::create_directories(opts_.run_files_dir, ec);
    runs_ = std::make_unique<run_recorder>(
        *world_, [this] { return rules(); },
        [dir = opts_.run_files_dir](const run_record& r, int number, int) { write_run_file(dir, r, number); });
}

void session::begin_given_run(const std::optional<run_record>& start_from) {
    if (run_replay_) {
        world_->on_run_end([this](std::string_view) { run_over_ = true; });
        begin_run(*world_, *run_replay_);
        // The run state is compared from where the run starts, as in the session it came from.
        wire_trace_probes(*world_);
    } else {
        // The same start as a run someone shared, played by this player: an ordinary run.
        begin_run(*world_, *start_from);
    }
}

session::fresh_folder::~fresh_folder() {
    if (!path.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

session::~session() {
    set_pause_receiver({});
    if (world_) {
        world_->make_current();
        if (board_) {
            install_online_board(nullptr);
            board_.reset();
        }
        save_store();
        // Quitting waits for the last save to reach the disk.
        store_->flush();
        services_.reset();
        world_->set_physics(nullptr);
        physics_.reset();
        world_.reset();
    }
    flush_trace();
}

void session::queue(vec2 at) {
    if (record_) {
        record_->press(frames_run_, at);
    }
    if (gate_.holds()) {
        // The game stands still: the tap only starts the count back, the character never sees it.
        resume_by("tap");
        return;
    }
    if (runs_) {
        runs_->press(at);
    }
    if (board_) {
        board_->press(at);
    }
    world_->queue_press(at);
}

void session::save_store() {
    if (store_ && store_->dirty()) {
        store_->save();
    }
}

void session::flush_trace() {
    if (trace_file_) {
        std::fflush(trace_file_);
    }
}

void session::press_at(vec2 world_point) {
    queue(world_point);
}

void session::trace_pause(const char* event, std::string_view reason, const char* state) {
    if (trace_) {
        world_->make_current();
        world_->trace_event(event).field("reason", reason).field("state", state);
    }
}

void session::resume_by(std::string_view how) {
    // A tap or key while the game stands starts the count back; later ones wait for it.
    if (gate_.resume()) {
        trace_pause("resume", how, "counting");
    }
}

void session::enter_pause(std::string_view reason) {
    world_->make_current();
    // The game-over board stands still by itself: there is nothing to pause, and no cover is
    // drawn over it.
    if (Global::gameover) {
        return;
    }
    if (gate_.pause()) {
        trace_pause("pause", reason, "paused");
        save_store();
    }
}

void session::pause_for(std::string_view reason) {
    if (record_) {
        record_->away(frames_run_, reason);
    }
    enter_pause(reason);
}

void session::key(player_key k) {
    // Space becomes a press where its target is, recorded as such; only while the game stands
    // does it stay a key.
    if (record_ && (k != player_key::action || gate_.holds())) {
        record_->key(frames_run_, k);
    }
    do_key(k);
}

void session::do_key(player_key k) {
    world_->make_current();
    switch (k) {
    case player_key::action: {
        if (gate_.holds()) {
            resume_by("key");
            return;
        }
        // The button on screen (PLAY, RETRY) if there is one, else the character: pressed the
        // way a taps file's @TAG line presses, and recorded as that press.
        for (const char* tag : {"Button", "Player"}) {
            if (press_tagged(tag)) {
                return;
            }
        }
        return;
    }
    case player_key::pause:
        if (gate_.holds()) {
            resume_by("key");
        } else if (!world_->find_with_tag("Pause").empty()) {
            // Only where the scene has its pause control: the play.
            enter_pause("key");
        }
        return;
    case player_key::mute:
        set_sound_muted(!sound_muted(), "key");
        return;
    }
}

void session::deliver(const scripted_press& p) {
    if (!p.key.empty()) {
        // Through the same doors as the window's, so a recording keeps them too.
        if (p.key.rfind("away ", 0) == 0) {
            pause_for(std::string_view(p.key).substr(5));
        } else if (auto k = key_named(p.key)) {
            key(*k);
        }
    } else if (p.tag.empty()) {
        queue(p.at);
    } else if (!press_tagged(p.tag)) {
        world_->log("taps: no active entity tagged \"" + p.tag + "\" at frame " + std::to_string(p.frame));
    }
}

bool session::press_tagged(std::string_view tag) {
    auto found = world_->find_with_tag(tag);
    if (found.empty()) {
        return false;
    }
    const vec3 pos = found.front()->position();
    queue({pos.x, pos.y});
    return true;
}

void session::frame() {
    world_->make_current();
    if (board_) {
        board_->take_answers();
    }
    auto range = taps_.equal_range(frames_run_);
    for (auto it = range.first; it != range.second; ++it) {
        deliver(it->second);
    }
    if (gate_.holds()) {
        // No hook, routine, tween or physics step: the world is not stepped at all.
        if (gate_.advance(opts_.dt)) {
            trace_pause("resume", "count", "running");
        }
        ++frames_run_;
        return;
    }
    if (bot_) {
        if (auto at = bot_->think(*world_)) {
            queue(*at);
        }
    }
    world_->step(opts_.dt);
    if (run_ended_in_ < 0 && world_->run_ends() > 0) {
        run_ended_in_ = frames_run_;
    }
    if (!pause_asked_.empty()) {
        const std::string reason = std::move(pause_asked_);
        pause_asked_.clear();
        enter_pause(reason);
    }
    ++frames_run_;
}

bool session::output_failed() const {
    return (trace_ && trace_->fault() != 0) || (record_ && record_->fault() != 0);
}

std::string session::finish() {
    world_->make_current();
    save_store();
    store_->flush();
    if (trace_) {
        trace_->flush();
    }
    std::string fault;
    auto name = [&fault](const std::string& file, int error) {
        if (error != 0) {
            fault += (fault.empty() ? "" : "; ") + file + ": cannot be written (" +
                     (error == ENOSPC ? std::string("the disk is full") : std::strerror(error)) + ")";
        }
    };
    if (trace_) {
        name(opts_.trace_file == "-" ? std::string("the trace on standard output") : opts_.trace_file, trace_->fault());
    }
    if (record_) {
        name(record_->path(), record_->fault());
    }
    return fault;
}

bool session::finished() const {
    if (output_failed()) {
        return true;
    }
    // One frame more than the end's, so that the death sequence has stored the score.
    if (opts_.one_run && run_ended_in_ >= 0 && frames_run_ >= run_ended_in_ + 2) {
        return true;
    }
    if (opts_.frames) {
        return frames_run_ >= *opts_.frames;
    }
    if (opts_.seconds) {
        return static_cast<double>(frames_run_) * opts_.dt >= *opts_.seconds - 1e-9;
    }
    return run_replay_ && opts_.headless && (run_over_ || frames_run_ > longest_run_steps);
}

} // namespace wj
