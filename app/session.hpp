#pragma once
// One run of the game, window or headless: the world, its scenes, the store, the trace and the
// scripted presses. frame() is the whole main-loop step, so a browser's animation loop can
// call it.

#include "app/bot.hpp"
#include "app/options.hpp"
#include "app/pause_gate.hpp"
#include "app/recording.hpp"
#include "app/run_file.hpp"
#include "app/run_start.hpp"
#include "engine/core/kv_store.hpp"
#include "engine/core/scene_files.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/tuning_table.hpp"
#include "engine/core/world.hpp"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wj {

class service_host;
class board_client;

class session {
public:
    /// Builds everything; throws std::runtime_error (with the file and place) on bad input.
    explicit session(const options& o);
    ~session();

    world& game() { return *world_; }
    /// One simulation step of the fixed duration, scripted presses included.
    void frame();
    /// True once --seconds or --frames has run out, with --one-run a frame after the run's end, or
    /// once the trace or the recording could not be written (the run ends there: what follows
    /// would be missing from them); in a headless replay of a run file without --seconds or
    /// --frames, once the run has ended.
    bool finished() const;
    /// Ends the run's writing: saves the records and waits for the disk, then hands the trace's
    /// last lines to its file. Returns what could not be written, naming the file ("" when all
    /// was).
    std::string finish();
    /// A press from the player (window input), delivered at the next step; while the game is
    /// paused it starts the count back instead, and never reaches the game.
    void press_at(vec2 world_point);
    /// A key from the player (window input).
    void key(player_key k);
    /// The window went to the background or lost focus: the game pauses as a tap on its pause
    /// control would.
    void pause_for(std::string_view reason);
    /// Paused or counting back: the world stands still.
    bool paused() const { return gate_.holds(); }
    /// While paused: "" (waiting for a tap) or the count, "3", "2", "1".
    std::string pause_count() const { return gate_.count_text(); }
    const options& opts() const { return opts_; }
    /// The outside services (the window draws their advert cards).
    service_host& services() { return *services_; }
    /// The stored records (the browser's page takes in what other tabs saved).
    kv_store& store() { return *store_; }
    /// Saves the store (quit, focus lost).
    void save_store();
    /// Hands the trace written so far to its file, so a window's trace keeps every line even
    /// when the game is stopped from outside.
    void flush_trace();
    /// The run being watched (--replay of a run file, --watch), or null.
    const run_record* watched_run() const { return run_replay_ ? &*run_replay_ : nullptr; }
    /// The online board (--board), or null.
    board_client* board() { return board_.get(); }
    /// The rules version of the numbers and scenes in force, which every run kept names: worked
    /// out once, the first time it is asked for.
    const std::string& rules();

private:
    /// A folder made for this session's records (--fresh-data), removed after everything that
    /// writes into it, or when the session fails to start.
    struct fresh_folder {
        std::string path;
        fresh_folder() = default;
        fresh_folder(const fresh_folder&) = delete;
        fresh_folder& operator=(const fresh_folder&) = delete;
        ~fresh_folder();
    };

    options opts_;
    fresh_folder fresh_data_; // before the store, so it outlives it
    std::shared_ptr<component_registry> registry_;
    std::shared_ptr<scene_library> library_;
    std::unique_ptr<world> world_;
    std::unique_ptr<kv_store> store_;
    std::FILE* trace_file_ = nullptr;
    file_handle own_trace_file_; // when the trace goes to a file of its own
    std::unique_ptr<trace_writer> trace_;
    std::unique_ptr<physics_stage> physics_;
    std::unique_ptr<service_host> services_;
    // What only some launches do, out of line so that the constructor a plain launch runs stays
    // small (the page compiles a function whole, the first time it runs).
    [[gnu::cold, gnu::noinline]] std::optional<run_record> take_replay_and_start();
    [[noreturn, gnu::cold, gnu::noinline]] void refuse_replay_rules();
    [[noreturn, gnu::cold, gnu::noinline]] static void refuse_data_folder(const std::string& data_dir,
                                                                          const std::string& refused);
    [[gnu::cold, gnu::noinline]] void open_trace();
    [[gnu::cold, gnu::noinline]] void make_fresh_folder();
    [[gnu::cold, gnu::noinline]] void wire_players_and_records();
    [[gnu::cold, gnu::noinline]] void keep_run_files();
    [[gnu::cold, gnu::noinline]] void begin_given_run(const std::optional<run_record>& start_from);
    void queue(vec2 at);
    void do_key(player_key k);
    void resume_by(std::string_view how);
    void enter_pause(std::string_view reason);
    void trace_pause(const char* event, std::string_view reason, const char* state);
    void deliver(const scripted_press& p);
    bool output_failed() const;
    /// A press where the first active entity with the tag is, as a taps file's @TAG line makes;
    /// false if there is none.
    bool press_tagged(std::string_view tag);

    pause_gate gate_;
    std::string pause_asked_; // by the game's pause control during the last step

    std::multimap<std::int64_t, scripted_press> taps_;
    std::int64_t frames_run_ = 0;
    std::int64_t run_ended_in_ = -1; // the frame the first run ended in
    std::uint64_t seed_ = 0;
    std::unique_ptr<recording_writer> record_;
    std::unique_ptr<run_recorder> runs_;   // --run-files
    std::optional<run_record> run_replay_; // --replay of a run file
    bool run_over_ = false;                // the replayed run has ended
    std::unique_ptr<bot> bot_;
    std::unique_ptr<board_client> board_; // --board
    std::function<std::string()> work_out_rules_;
    std::optional<std::string> rules_;
};

/// The assets' tuning file with the --set changes applied; throws tuning_error.
tuning_table load_tuning(const options& o);

/// Where stored records live when --data-dir is not given.
std::string default_data_dir();
/// Where the assets are: --assets, $WJ_ASSETS, beside the executable, or the source tree.
std::string find_assets_dir(const std::string& given);

} // namespace wj
