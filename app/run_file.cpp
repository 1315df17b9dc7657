/*
 * Reads and writes the text of one run: a header, a few setup lines and the presses in step order.
 * parse_run_file checks the lines through run_reader and fills a run_record, throwing
 * run_file_error at the first fault. write_lines goes the other way in one fixed order, with the
 * name for run_file_text and without it for run_identity_text. Both directions share the header
 * and step constants, so a change of format concerns the two together.
 */
#include "app/run_file.hpp"

#include "app/options.hpp"
#include "app/recording.hpp"
#include "engine/core/json_file.hpp"
#include "engine/core/trace.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace wj {

namespace {

constexpr std::string_view header = "walljump-run 1";
constexpr std::string_view shipped_step_text = "1/60";

// The words of a line, split at single spaces; an empty word (two spaces, a space at an end) is
// refused by the caller, so that a run has one spelling.
std::vector<std::string_view> words_of(std::string_view line) {
    // The result holds at least one word even for an empty line, so words[0] can be read. Two
    // spaces in a row show up as an empty word: "a  b" gives "a", "" and "b".
    std::vector<std::string_view> out;
    std::size_t from = 0;
    while (true) {
        const std::size_t space = line.find(' ', from);
        out.push_back(line.substr(from, space == std::string_view::npos ? std::string_view::npos : space - from));
        if (space == std::string_view::npos) {
            return out;
        }
        from = space + 1;
    }
}

class run_reader {
public:
    explicit run_reader(const std::string& path) : path_(path) {}

    [[noreturn]] void fail(const std::string& why) const {
        throw run_file_error(path_ + ":" + std::to_string(line_) + ": " + why);
    }
    void next_line() { ++line_; }

    std::uint64_t whole(std::string_view word, std::uint64_t most, const char* what) const {
        std::uint64_t v = 0;
        if (!read_whole(word, most, v)) {
            fail(std::string(what) + " is a whole number from 0 to " + std::to_string(most));
        }
        return v;
    }

    std::uint64_t hex_word(std::string_view word) const {
        std::uint64_t v = 0;
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v, 16);
        // from_chars takes no sign, blank or "0x" here and stops at the first character that is no
        // digit, so the end check refuses trailing text. Sixteen digits fill at most 64 bits, so a
        // word of the right length cannot overflow.
        if (word.size() != 16 || ec != std::errc() || end != word.data() + word.size()) {
            fail("the random state is four words of 16 hexadecimal digits");
        }
        return v;
    }

    // A finite number as the C library reads it, with nothing around it.
    double real(std::string_view word, const char* what) const {
        // strtod needs a terminated string, hence the copy. It skips leading blanks by itself, and
        // splitting at spaces can leave a tab in a word, so the first character is tested too. A
        // value such as 1e999 comes back infinite and is refused.
        const std::string text(word);
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || end != text.c_str() + text.size() ||
            !std::isfinite(v)) {
            fail(std::string(what) + " is not a number");
        }
        return v;
    }

    float coordinate(std::string_view word, const char* what) const {
        const double v = real(word, what);
        // Checked as a double, before the narrowing: 10000.0001 is refused here, while as a float
        // it would round to 10000 and pass.
        if (std::fabs(v) > static_cast<double>(farthest_press)) {
            fail("a press lands from -10000 to 10000 world units");
        }
        return static_cast<float>(v);
    }

private:
    // A reference, not a copy: the path given to the constructor must outlive the reader, as
    // parse_run_file's parameter does.
    const std::string& path_;
    int line_ = 0;
};

std::string hex16(std::uint64_t v) {
    // Sixteen digits and the terminator. Leading zeros are kept because hex_word insists on the
    // full width: 255 becomes 00000000000000ff.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

void write_lines(std::string& out, const run_record& r, bool with_name) {
    // The order is fixed, whatever order the setup lines had in a parsed file, so equal records
    // give equal text.
    out += header;
    out += "\nrules " + r.rules + "\nstep ";
    out += shipped_step_text;
    out += "\nrandom";
    for (std::uint64_t w : r.random) {
        out += ' ' + hex16(w);
    }
    out += '\n';
    // Written only when the record has a clock, which the parser does not require. Seventeen
    // significant digits bring any double back exactly.
    if (r.clock_frame) {
        char text[64];
        std::snprintf(text, sizeof text, "clock %lld %.17g\n", static_cast<long long>(*r.clock_frame), r.clock_time);
        out += text;
    }
    out += "speed " + float_text(r.speed) + '\n';
    if (with_name && !r.name.empty()) {
        out += "name " + r.name + '\n';
    }
    // The presses go out as they stand in the record; they must already be in step order, or
    // parse_run_file refuses the text.
    for (const run_press& p : r.presses) {
        out += "press " + std::to_string(p.step) + ' ' + float_text(p.at.x) + ' ' + float_text(p.at.y) + '\n';
    }
}

} // namespace

bool valid_player_name(std::string_view name) {
    if (name.empty() || name.size() > 16 || name.front() == ' ' || name.back() == ' ') {
        return false;
    }
    for (char c : name) {
        // Spelled out as ranges so that the locale has no say, as it would with isalnum. The bytes
        // of a non-ASCII letter fail, and so does a line break, which keeps the name on its one
        // line.
        const bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ascii_alnum && c != ' ' && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

bool looks_like_run_file(std::string_view text) {
    // The character after the header counts too, otherwise "walljump-run 12" would pass for
    // version 1. Only the beginning is looked at; the rest may still fail to parse.
    return text.substr(0, header.size()) == header &&
           (text.size() == header.size() || text[header.size()] == '\n' || text[header.size()] == '\r');
}

run_record parse_run_file(const std::string& path, std::string_view text) {
    run_reader in(path);
    run_record r;
    bool seen_header = false;
    bool seen_rules = false;
    bool seen_step = false;
    bool seen_random = false;
    bool seen_speed = false;
    bool seen_clock = false;
    bool seen_name = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // A last line without a newline is read like the others, whereas parse_recording drops
            // it.
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        in.next_line();
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        if (!seen_header) {
            if (line != header) {
                in.fail("not a walljump run file (version 1)");
            }
            seen_header = true;
            continue;
        }
        const auto words = words_of(line);
        // A name may hold spaces of its own; every other line has one spelling.
        for (std::string_view w : words) {
            // A line that starts with a space has an empty words[0] and is refused here as well,
            // even if "name" follows.
            if (w.empty() && words[0] != "name") {
                in.fail("words are separated by one space");
            }
        }
        const std::string_view key = words[0];
        auto wants = [&](std::size_t count, const char* form) {
            if (words.size() != count) {
                in.fail(std::string("wants ") + form);
            }
        };
        // Setup lines may come in any order among themselves, but each at most once and before the
        // first press.
        auto once = [&](bool& seen) {
            if (seen) {
                in.fail("a second " + std::string(key) + " line");
            }
            if (!r.presses.empty()) {
                in.fail("the " + std::string(key) + " line comes before the presses");
            }
            seen = true;
        };
        if (key == "press") {
            wants(4, "press STEP X Y");
            run_press p;
            p.step = static_cast<std::int64_t>(
                in.whole(words[1], static_cast<std::uint64_t>(longest_run_steps), "a press's step"));
            // Equal steps are allowed: 5, 5, 9 passes, and a 4 after that is refused.
            if (!r.presses.empty() && p.step < r.presses.back().step) {
                in.fail("the presses go in the order of their steps");
            }
            p.at = {in.coordinate(words[2], "x"), in.coordinate(words[3], "y")};
            r.presses.push_back(p);
        } else if (key == "rules") {
            wants(2, "rules VERSION");
            once(seen_rules);
            // Only the form is checked, which fits the code number, dash and hex digest that
            // rules_version builds. Nothing here compares it with the rules in force.
            if (words[1].size() > 80 || words[1].find_first_not_of("0123456789abcdef-") != std::string_view::npos) {
                in.fail("the rules version is at most 80 digits, lower-case a to f and '-'");
            }
            r.rules = std::string(words[1]);
        } else if (key == "step") {
            wants(2, "step 1/60");
            once(seen_step);
            // Compared as text, so "2/120" is refused although its value is the same.
            if (words[1] != shipped_step_text) {
                in.fail("a run is played at the shipped step, 1/60");
            }
        } else if (key == "random") {
            wants(5, "random W W W W");
            once(seen_random);
            bool any = false;
            for (std::size_t i = 0; i < 4; ++i) {
                r.random[i] = in.hex_word(words[i + 1]);
                // Single words may be zero; only four zeros together are refused.
                any = any || r.random[i] != 0;
            }
            if (!any) {
                in.fail("the random state is never all zeros");
            }
        } else if (key == "clock") {
            wants(3, "clock FRAME SECONDS");
            once(seen_clock);
            r.clock_frame = static_cast<std::int64_t>(in.whole(words[1], longest_run_frames, "the clock's frame"));
            r.clock_time = in.real(words[2], "the clock's time");
            // A NaN would slip through both comparisons, but real has already refused it.
            if (r.clock_time < 0.0 || r.clock_time > longest_run_seconds) {
                in.fail("the clock's time is from 0 to 10000000 seconds");
            }
        } else if (key == "speed") {
            wants(2, "speed S");
            once(seen_speed);
            // Equality works on these floats because 9 and 7 are whole numbers that a float holds
            // exactly.
            r.speed = static_cast<float>(in.real(words[1], "the speed"));
            if (r.speed != run_speed_from_button && r.speed != run_speed_at_process_start) {
                in.fail("a run starts at speed 9 (from PLAY or RETRY) or 7 (the play as the first scene)");
            }
        } else if (key == "name") {
            once(seen_name);
            // Taken from the line and not from the words, so spaces inside the name survive; 5 is
            // the length of "name " with its space. A bare "name" line gives an empty string,
            // which the check below refuses.
            r.name = line.size() > 5 ? std::string(line.substr(5)) : std::string();
            if (!valid_player_name(r.name)) {
                in.fail("a name is 1 to 16 letters, digits, spaces, '-' or '_', not starting or ending with a space");
            }
        } else {
            in.fail("unknown line (wants rules, step, random, clock, speed, name or press)");
        }
    }
    if (!seen_header) {
        throw run_file_error(path + ": holds no run");
    }
    // The clock and the name are optional, and a run without presses is accepted too. The first
    // absent line in this order is the one reported.
    const std::pair<bool, const char*> needed[] = {
        {seen_rules, "rules"}, {seen_step, "step"}, {seen_random, "random"}, {seen_speed, "speed"}};
    for (const auto& [present, what] : needed) {
        if (!present) {
            throw run_file_error(path + ": the run has no " + what + " line");
        }
    }
    return r;
}

run_record read_run_file(const std::string& path) {
    std::string text;
    try {
        text = read_file_text(path, run_file_limit);
    } catch (const json_file_error& e) {
        // Turned into the parser's error type, so a caller catches one type for an unreadable file
        // and a malformed one.
        throw run_file_error(e.what());
    }
    return parse_run_file(path, text);
}

std::string run_file_text(const run_record& r) {
    std::string out;
    // A rough size for the setup lines plus 24 characters a press; a wrong estimate costs only a
    // reallocation.
    out.reserve(160 + r.presses.size() * 24);
    write_lines(out, r, true);
    return out;
}

std::string run_identity_text(const run_record& r) {
    // Two records that differ only in the player's name give the same text here.
    std::string out;
    write_lines(out, r, false);
    return out;
}

} // namespace wj
