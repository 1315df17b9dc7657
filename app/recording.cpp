/*
 * Turns text into scripted presses and writes a run's presses back out as text. Both parsers walk
 * the text line by line with a line_reader, which counts the lines and raises a press_file_error
 * naming the place of a fault. The taps parser takes loose scripts with comments, while the
 * recording parser wants a version line first and then the seed, the step and the presses.
 * recording_writer produces that second format, so a change to a line's form has to be made in the
 * writer and the parser together.
 */
#include "app/recording.hpp"

#include "app/options.hpp"
#include "engine/core/json_file.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace wj {

// These words are stored in recordings, and key_named looks for the same ones: renaming a key here
// makes existing recordings unreadable.
const char* key_name(player_key k) {
    switch (k) {
    case player_key::action:
        return "space";
    case player_key::pause:
        return "p";
    case player_key::mute:
        return "m";
    }
    // Reached only for a value outside the cases above; key_named knows no "?", so such a line
    // would not read back.
    return "?";
}

std::optional<player_key> key_named(std::string_view name) {
    // Searching through key_name keeps both directions on one spelling. A key added to the enum
    // has to join this list as well, or its recorded name is refused.
    for (player_key k : {player_key::action, player_key::pause, player_key::mute}) {
        if (name == key_name(k)) {
            return k;
        }
    }
    // The parsers keep the word as written, so a press may hold "enter" as its key; this is where
    // it becomes action.
    if (name == "enter") {
        return player_key::action;
    }
    return std::nullopt;
}

namespace {

// A reason the window went away: a short word, as the session names them.
bool is_reason(std::string_view word) {
    if (word.empty() || word.size() > 32) {
        return false;
    }
    for (char c : word) {
        // The cast matters: islower on a negative char is undefined, and bytes above 127 are
        // negative where char is signed.
        if (!std::islower(static_cast<unsigned char>(c)) && c != '_') {
            return false;
        }
    }
    return true;
}

std::string read_whole_file(const std::string& path) {
    try {
        return read_file_text(path, press_file_limit);
    } catch (const json_file_error& e) {
        // Rethrown as the type the parsers use, so a caller of read_taps or read_recording catches
        // one error type for an unreadable file and a malformed one.
        throw press_file_error(e.what());
    }
}

// The words of one line, split at blanks (a line from Windows keeps no '\r').
std::vector<std::string_view> words_of(std::string_view line) {
    // The views point into the caller's text and are valid only as long as it lives.
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
        std::size_t end = i;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) {
            ++end;
        }
        // Trailing blanks leave end equal to i and nothing is pushed. No word is ever empty, which
        // lets parse_taps look at words[1][0] without a length check.
        if (end > i) {
            out.push_back(line.substr(i, end - i));
        }
        i = end;
    }
    return out;
}

// Reads a file of lines, naming the file and the line in every fault.
class line_reader {
public:
    explicit line_reader(const std::string& path) : path_(path) {}

    [[noreturn]] void fail(const std::string& why) const {
        throw press_file_error(path_ + ":" + std::to_string(line_no_) + ": " + why);
    }
    // Called before a line is parsed: the count starts at 0, so the first line is reported as 1.
    void next_line() { ++line_no_; }
    int line_no() const { return line_no_; }

    std::int64_t frame(std::string_view word) const {
        std::uint64_t v = 0;
        if (!read_whole(word, longest_run_frames, v)) {
            fail("a frame is a whole number from 0 to " + std::to_string(longest_run_frames));
        }
        // The limit of 1000000000 fits a signed 64-bit number, so the cast cannot change the
        // value.
        return static_cast<std::int64_t>(v);
    }

    std::uint64_t seed(std::string_view word) const {
        std::uint64_t v = 0;
        if (!read_whole(word, std::numeric_limits<std::uint64_t>::max(), v)) {
            fail("a seed is a whole number from 0 to 18446744073709551615");
        }
        return v;
    }

    // Read as a float, the way it was written, and finite.
    float real(std::string_view word, const char* what) const {
        // strtof needs a terminated string, hence the copy. It stops at the first character it
        // cannot use, so "1.5x" leaves end short of the text's end and is refused; "nan" and an
        // overflowing "1e99" fail the finite test.
        const std::string text(word);
        char* end = nullptr;
        const float v = std::strtof(text.c_str(), &end);
        if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) {
            fail(std::string(what) + " is not a number");
        }
        return v;
    }

    vec2 point(std::string_view x, std::string_view y) const {
        const vec2 at{real(x, "x"), real(y, "y")};
        if (std::fabs(at.x) > farthest_press || std::fabs(at.y) > farthest_press) {
            fail("a press lands from -10000 to 10000 world units");
        }
        return at;
    }

private:
    std::string path_;
    int line_no_ = 0;
};

} // namespace

std::vector<scripted_press> parse_taps(const std::string& path, const std::string& text) {
    line_reader in(path);
    std::vector<scripted_press> out;
    std::size_t start = 0;
    while (start < text.size()) {
        // With no newline left, min turns npos into the text's end, so an unfinished last line is
        // still read, unlike in a recording. start then passes the size and the loop ends.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        in.next_line();
        // Cut before the split, so "120 key p # stop" leaves three words and a line with only a
        // comment counts as blank.
        if (auto hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        const auto words = words_of(line);
        if (words.empty()) {
            continue;
        }
        scripted_press p;
        p.frame = in.frame(words[0]);
        // The word count and the second word choose the form: "60 @door" is a tag, "60 key p" a
        // key, "60 1.5 -3" a point. The key form is tested before the point form, which would
        // otherwise read "key" as an x.
        if (words.size() == 2 && words[1][0] == '@') {
            p.tag = std::string(words[1].substr(1));
            if (p.tag.empty()) {
                in.fail("a tag follows the @");
            }
        } else if (words.size() == 3 && words[1] == "key") {
            if (!key_named(words[2])) {
                in.fail("key wants space, enter, p or m");
            }
            p.key = std::string(words[2]);
        } else if (words.size() == 3 && words[1][0] != '@') {
            p.at = in.point(words[1], words[2]);
        } else {
            in.fail("wants FRAME X Y, FRAME @TAG or FRAME key NAME");
        }
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<scripted_press> read_taps(const std::string& path) {
    return parse_taps(path, read_whole_file(path));
}

recording parse_recording(const std::string& path, const std::string& text) {
    line_reader in(path);
    recording r;
    bool header = false;
    bool seed = false;
    bool dt = false;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t newline = text.find('\n', start);
        if (newline == std::string::npos) {
            // Every line is written whole with its newline: one without is where the run was
            // stopped mid-write. What it holds may read as a number, but not the one intended.
            in.next_line();
            r.warnings.push_back(path + ":" + std::to_string(in.line_no()) +
                                 ": the last line was cut short (the run stopped while writing it); replaying "
                                 "without it");
            break;
        }
        const auto words = words_of(std::string_view(text).substr(start, newline - start));
        start = newline + 1;
        in.next_line();
        if (words.empty()) {
            continue;
        }
        if (!header) {
            // The version is matched as text, so a file of another version stops here and its
            // lines are not read under the wrong rules.
            if (words.size() != 2 || words[0] != "walljump-recording" || words[1] != "1") {
                in.fail("not a walljump recording (version 1)");
            }
            header = true;
            continue;
        }
        const std::string_view key = words[0];
        auto wants = [&](std::size_t count, const char* form) {
            if (words.size() != count) {
                in.fail(std::string("wants ") + form);
            }
        };
        if (key == "seed") {
            wants(2, "seed N");
            if (seed) {
                in.fail("a second seed");
            }
            r.seed = in.seed(words[1]);
            seed = true;
        } else if (key == "dt") {
            wants(2, "dt S");
            if (dt) {
                in.fail("a second dt");
            }
            r.dt = in.real(words[1], "dt");
            // The float is widened for the test, and the lower bound still passes: 0.001 as a
            // float is slightly above 0.001 as a double.
            if (!step_in_range(static_cast<double>(r.dt))) {
                in.fail("dt is from 0.001 to 0.25 seconds");
            }
            dt = true;
        } else if (key == "scene") {
            wants(2, "scene NAME");
            r.scene = std::string(words[1]);
        } else if (key == "press") {
            wants(4, "press FRAME X Y");
            scripted_press p;
            p.frame = in.frame(words[1]);
            p.at = in.point(words[2], words[3]);
            r.presses.push_back(p);
        } else if (key == "key" || key == "away") {
            // A key the player pressed, or the window going to the background (with why).
            wants(3, key == "key" ? "key FRAME NAME" : "away FRAME REASON");
            scripted_press p;
            p.frame = in.frame(words[1]);
            if (key == "key") {
                if (!key_named(words[2])) {
                    in.fail("key wants space, enter, p or m");
                }
                p.key = std::string(words[2]);
            } else {
                if (!is_reason(words[2])) {
                    in.fail("away wants a reason in lower-case letters");
                }
                // The space keeps this apart from the keys' names: "away 40 hidden" is stored as
                // "away hidden", which key_named does not know.
                p.key = "away " + std::string(words[2]);
            }
            r.presses.push_back(p);
        } else {
            in.fail("unknown line \"" + std::string(key.substr(0, 32)) + "\"");
        }
    }
    // Reached without a header when the text is empty, holds only blank lines, or was cut short
    // inside its first line.
    if (!header) {
        throw press_file_error(path + ": holds no recording");
    }
    // A replay needs both numbers, and the defaults in the struct would hide that one is absent.
    // When both are, the message names the seed.
    if (!seed || !dt) {
        throw press_file_error(path + ": the recording has no " + (seed ? "dt" : "seed") + " line");
    }
    return r;
}

recording read_recording(const std::string& path) {
    return parse_recording(path, read_whole_file(path));
}

// Opening with "w" empties a file already at this path. Only a failed open throws; a header line
// that does not reach the file is kept in fault_, so the caller has to ask fault() for it.
recording_writer::recording_writer(const std::string& path, std::uint64_t seed, float dt, const std::string& scene)
    : path_(path), file_(std::fopen(path.c_str(), "w")) {
    if (!file_) {
        throw std::runtime_error(path + ": cannot be written");
    }
    char text[64];
    write_line("walljump-recording 1");
    std::snprintf(text, sizeof text, "seed %llu", static_cast<unsigned long long>(seed));
    write_line(text);
    // Nine significant digits bring any float back exactly: 1/60 is written as 0.0166666675 and
    // reads as the same float. Fewer digits could change the step, and the replay with it.
    std::snprintf(text, sizeof text, "dt %.9g", static_cast<double>(dt));
    write_line(text);
    // The parser wants exactly two words on a scene line, so an empty name gets no line and reads
    // back as the default empty string.
    if (!scene.empty()) {
        write_line("scene " + scene);
    }
}

void recording_writer::press(std::int64_t frame, vec2 at) {
    char text[96];
    std::snprintf(text, sizeof text, "press %lld %.9g %.9g", static_cast<long long>(frame), static_cast<double>(at.x),
                  static_cast<double>(at.y));
    write_line(text);
}

void recording_writer::key(std::int64_t frame, player_key k) {
    write_line("key " + std::to_string(frame) + " " + key_name(k));
}

// The reason must be one is_reason accepts, 1 to 32 lower-case letters or underscores, because
// parse_recording refuses the file otherwise.
void recording_writer::away(std::int64_t frame, std::string_view reason) {
    write_line("away " + std::to_string(frame) + " " + std::string(reason));
}

void recording_writer::write_line(const std::string& text) {
    if (fault_ != 0) {
        return;
    }
    // Flushed at once, so a run killed at any moment leaves every press before it in the file.
    errno = 0;
    // The newline goes last, since parse_recording takes it as the sign of a whole line. The chain
    // stops at the first call that fails.
    const bool ok = std::fputs(text.c_str(), file_.get()) >= 0 && std::fputc('\n', file_.get()) != EOF &&
                    std::fflush(file_.get()) == 0;
    if (!ok) {
        // errno was cleared above so that an old error is not taken for this one. Where the
        // library sets none, EIO keeps fault_ from staying 0, which would mean success.
        fault_ = errno != 0 ? errno : EIO;
    }
}

} // namespace wj
