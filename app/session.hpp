#pragma once
// One run of the game, window or headless: the world, its scenes, the store, the trace and the
// scripted presses. frame() is the whole main-loop step, so a browser's animation loop can
// call it.

#include "app/bot.hpp"
#include "app/options.hpp"
#include "app/pause_gate.hpp"
#include "engine/core/kv_store.hpp"
#include "engine/core/scene_files.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/world.hpp"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wj {

class service_host;

/// A scripted press: at a world point, or at the first active entity with a tag, or a key.
struct scripted_press {
    std::int64_t frame = 0;
    vec2 at{};
    std::string tag; // non-empty: press where that entity is
    std::string key; // non-empty: a key of the keyboard (space, p, m), or "away" and a reason
};

/// The keys the game answers: Space or Enter (the button on screen, or a leap), P, M.
enum class player_key { action, pause, mute };
/// The key's name in taps files and recordings.
const char* key_name(player_key k);

/// Reads a taps file: `FRAME X Y`, `FRAME @TAG` or `FRAME key NAME` a line; '#' starts a comment.
std::vector<scripted_press> read_taps(const std::string& path);

class session {
public:
    /// Builds everything; throws std::runtime_error (with the file and place) on bad input.
    explicit session(const options& o);
    ~session();

    world& game() { return *world_; }
    /// One simulation step of the fixed duration, scripted presses included.
    void frame();
    /// True once --seconds or --frames has run out.
    bool finished() const;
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
    /// The player's sound choice from the store.
    bool muted() const;
    const options& opts() const { return opts_; }
    /// The outside services (the window draws their advert cards).
    service_host& services() { return *services_; }
    /// Saves the store (quit, focus lost).
    void save_store();

private:
    options opts_;
    std::shared_ptr<component_registry> registry_;
    std::shared_ptr<scene_library> library_;
    std::unique_ptr<world> world_;
    std::unique_ptr<kv_store> store_;
    std::FILE* trace_file_ = nullptr;
    bool own_trace_file_ = false;
    std::unique_ptr<trace_writer> trace_;
    std::unique_ptr<physics_stage> physics_;
    std::unique_ptr<service_host> services_;
    void queue(vec2 at);
    void do_key(player_key k);
    void enter_pause(std::string_view reason);
    void trace_pause(const char* event, std::string_view reason, const char* state);
    void deliver(const scripted_press& p);
    /// A press where the first active entity with the tag is, as a taps file's @TAG line makes;
    /// false if there is none.
    bool press_tagged(std::string_view tag);

    pause_gate gate_;
    std::string pause_asked_; // by the game's pause control during the last step

    std::multimap<std::int64_t, scripted_press> taps_;
    std::int64_t frames_run_ = 0;
    std::uint64_t seed_ = 0;
    std::FILE* record_ = nullptr;
    std::unique_ptr<bot> bot_;
};

/// A recorded run: what replays it exactly.
struct recording {
    std::uint64_t seed = 0;
    float dt = 1.0f / 60.0f;
    std::string scene;
    std::vector<scripted_press> presses; // keys and pauses among them, in frame order
};
/// Reads a --record file; throws std::runtime_error naming the file and line.
recording read_recording(const std::string& path);

/// Where stored records live when --data-dir is not given.
std::string default_data_dir();
/// Where the assets are: --assets, $WJ_ASSETS, beside the executable, or the source tree.
std::string find_assets_dir(const std::string& given);

} // namespace wj
