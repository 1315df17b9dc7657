#pragma once
// A run file: what replays one run alone, from the scene load that starts it to its end. It holds
// the state the run starts from (the random generator, the clocks, the starting speed), the
// presses that reached the game with their step counted from the run's start, the rules version
// the run was played under, and the name the player chose, if any; nothing else about the player.
//
//   walljump-run 1
//   rules 1-5f0c3a...
//   step 1/60
//   random 9e3779b97f4a7c15 bf58476d1ce4e5b9 94d049bb133111eb 2545f4914f6cdd1d
//   clock 91 1.5166666666666668
//   speed 9
//   name Ann
//   press 172 -4.45 -5.23
//
// The text is small (a minute of play is about 1 KB) and is what a link or a board entry carries.

#include "engine/core/random_source.hpp"
#include "game/platform/math.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wj {

/// A fault in a run file: "PATH:LINE: reason", never quoting what the file holds.
class run_file_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The only step a run file is played at: the shipped 1/60 s.
constexpr float run_step = 1.0f / 60.0f;
/// The longest run a run file may hold: 30 minutes of game time, in steps.
constexpr std::int64_t longest_run_steps = 30 * 60 * 60;
/// The most a run file may be: far above the longest run's presses.
constexpr std::size_t run_file_limit = std::size_t{1} << 20;
/// The speeds a run starts at: 9 when PLAY or RETRY starts it, 7 when the play is the first scene
/// of the process.
constexpr float run_speed_from_button = 9.0f;
constexpr float run_speed_at_process_start = 7.0f;

struct run_press {
    std::int64_t step = 0; // counted from the run's first step, 0
    vec2 at{};
};

struct run_record {
    std::string rules;
    random_source::state_words random{};
    /// The frame and time the clocks stood at when the run's scene loaded; none when it loaded
    /// before the first step.
    std::optional<std::int64_t> clock_frame;
    double clock_time = 0.0;
    float speed = run_speed_from_button;
    std::string name; // empty: none chosen
    std::vector<run_press> presses;
};

/// True for a name a player may choose: 1 to 16 letters, digits, spaces, '-' or '_', neither
/// starting nor ending with a space.
bool valid_player_name(std::string_view name);

/// True when the text starts the way a run file does (so --replay tells it from a recording).
bool looks_like_run_file(std::string_view text);
/// Reads a run file's text; `path` names it in faults. Throws run_file_error.
run_record parse_run_file(const std::string& path, std::string_view text);
/// Reads a run file from the disk (at most run_file_limit bytes). Throws run_file_error.
run_record read_run_file(const std::string& path);
/// The text of a run file; parse_run_file reads it back to the same record.
std::string run_file_text(const run_record& r);
/// The run without its name: the same start and the same presses give the same key, whoever
/// played them.
std::string run_identity_text(const run_record& r);

} // namespace wj
