#pragma once
// Presses from outside and back: taps files (a script of presses) and recordings (a run's seed,
// step and presses, written line by line as it plays, so a run stopped at any moment replays up
// to its last whole line).

#include "engine/core/player_controls.hpp"
#include "game/platform/math.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wj {

/// Closes a file the program opened.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

/// A fault in a taps file or a recording: "PATH:LINE: reason".
class press_file_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The most a taps file or a recording may hold: hours of presses fit in a small part of this.
constexpr std::size_t press_file_limit = std::size_t{16} << 20;
/// How far from the middle of the screen a press may land, in world units (the screen is about
/// 10 by 18).
constexpr float farthest_press = 10000.0f;

/// A scripted press: at a world point, or at the first active entity with a tag, or a key.
struct scripted_press {
    std::int64_t frame = 0;
    vec2 at{};
    std::string tag; // non-empty: press where that entity is
    std::string key; // non-empty: a key of the keyboard (space, p, m), or "away" and a reason
};

/// The key's name in taps files and recordings.
const char* key_name(player_key k);
/// The key a name in a taps file or a recording stands for ("enter" is Space's twin).
std::optional<player_key> key_named(std::string_view name);

/// Reads a taps file: `FRAME X Y`, `FRAME @TAG` or `FRAME key NAME` a line; '#' starts a comment.
/// Throws press_file_error.
std::vector<scripted_press> read_taps(const std::string& path);
/// The same from text that came from `path` (named in errors).
std::vector<scripted_press> parse_taps(const std::string& path, const std::string& text);

/// A recorded run: what replays it exactly.
struct recording {
    std::uint64_t seed = 0;
    float dt = 1.0f / 60.0f;
    std::string scene;
    std::vector<scripted_press> presses;
    /// What was passed over, such as a last line cut short when the run was killed mid-write.
    std::vector<std::string> warnings;
};
/// Reads a --record file; throws press_file_error naming the file and line.
recording read_recording(const std::string& path);
recording parse_recording(const std::string& path, const std::string& text);

/// Writes a recording as the run goes: each line reaches the file as soon as it is written.
class recording_writer {
public:
    /// Opens `path` and writes the header; throws std::runtime_error when it cannot.
    recording_writer(const std::string& path, std::uint64_t seed, float dt, const std::string& scene);
    void press(std::int64_t frame, vec2 at);
    /// A key that did not become a press (P, M, or Space while the game stands).
    void key(std::int64_t frame, player_key k);
    /// The window went away (focus lost, minimised, the background), with why.
    void away(std::int64_t frame, std::string_view reason);
    /// 0 while every line has reached the file; else the error (errno) of the first that did not,
    /// after which nothing more is written: a recording with a hole would not replay the run.
    int fault() const { return fault_; }
    const std::string& path() const { return path_; }

private:
    void write_line(const std::string& text);
    std::string path_;
    file_handle file_;
    int fault_ = 0;
};

} // namespace wj
