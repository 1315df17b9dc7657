/*
 * Turns the command line into an `options` value, or prints a reason with the usage text and
 * yields nothing. The work has two stages: a loop reads the flags from left to right and checks
 * each value by itself, then a series of tests refuses combinations that don't fit together. Those
 * tests wait until the loop is over, so the order in which flags are given doesn't matter to them.
 * Numbers go through strict readers that refuse trailing characters. Tuning names are passed on
 * unchecked, as they can't be judged before the assets are found.
 */
#include "app/options.hpp"

#include "app/run_file.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

namespace wj {

// Written by hand and not tied to the parser: a new flag has to be added both here and in
// parse_options(). It goes to stderr, which leaves stdout to output such as the parameter list.
void print_usage() {
    std::fputs("usage: walljump [--headless] [--scene NAME] [--seed N] [--dt S] [--seconds S | --frames N]\n"
               "                [--taps FILE] [--bot] [--bot-skill S] [--record FILE] [--replay FILE]\n"
               "                [--data-dir DIR] [--settings FILE] [--trace FILE|-] [--assets DIR]\n"
               "                [--screenshot FILE] [--create-counter PERIOD] [--quiet]\n"
               "                [--frame-stats] [--run-files DIR] [--board URL] [--watch LINK]\n"
               "                [--start LINK]\n"
               "                [--set NAME=VALUE]... [--one-run] [--fresh-data]\n"
               "       walljump --list-parameters [--set NAME=VALUE]...\n"
               "       walljump --verify RUNFILE [--assets DIR]\n"
               "       walljump --balance RUNS [--bot-skill S[,S...]] [--seed N] [--jobs N] [--report DIR]\n"
               "                [--seconds S] [--set NAME=VALUE]... [--compare NAME=VALUE]...\n"
               "                [--sweep NAME=V1,V2,...]\n",
               stderr);
}

// Reads digits alone: from_chars takes no blanks and, for an unsigned type, no sign, and a number
// past 64 bits comes back as an error. "12x" is refused because reading stops at the x, short of
// the end. `out` may already be written when the answer is false (2000 against a `most` of 1024),
// so use it only after true.
bool read_whole(std::string_view text, std::uint64_t most, std::uint64_t& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && out <= most;
}

// Returns why `path` can't serve as a folder, or an empty string when it can. With `must_exist`
// false a missing folder is accepted too.
std::string folder_refusal(const std::string& path, bool must_exist) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // Tested before `ec`, since a missing path may set an error code as well; the other way round,
    // a folder yet to be made would be refused.
    if (status.type() == std::filesystem::file_type::not_found) {
        return must_exist ? "no such folder" : "";
    }
    if (ec) {
        return ec.message();
    }
    return std::filesystem::is_directory(status) ? "" : "a file, not a folder";
}

namespace {

// A missing value becomes an empty view, which read_whole() and the search for '=' both refuse; a
// string_view built straight from a null pointer is undefined behaviour.
std::string_view text_of(const char* text) {
    return text ? std::string_view(text) : std::string_view();
}

// A finite decimal number and nothing else: no leading blanks, no "inf" or "nan".
bool read_real(const char* text, double& out) {
    // strtod skips leading blanks by itself, so they have to be caught beforehand.
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) {
        return false;
    }
    char* end = nullptr;
    out = std::strtod(text, &end);
    // `*end` must be the terminator, so "5s" fails; isfinite also refuses a number too large for a
    // double, such as 1e999, which strtod returns as infinity.
    return end != text && *end == '\0' && std::isfinite(out);
}

// Seconds as a decimal (0.02) or a fraction of two (1/60), as the README writes them.
bool read_seconds(const char* text, double& out) {
    if (!text) {
        return false;
    }
    const std::string_view s(text);
    const auto slash = s.find('/');
    if (slash == std::string_view::npos) {
        return read_real(text, out);
    }
    // Copied into strings because read_real() needs each half to end in a null. The split is at
    // the first slash, so "1/60/2" leaves "60/2" below, which read_real() refuses.
    const std::string top(s.substr(0, slash));
    const std::string bottom(s.substr(slash + 1));
    double a = 0.0;
    double b = 0.0;
    if (!read_real(top.c_str(), a) || !read_real(bottom.c_str(), b) || b == 0.0) {
        return false;
    }
    out = a / b;
    // Two finite halves can still overflow when divided: 1e300/1e-300 is infinite.
    return std::isfinite(out);
}

} // namespace

std::optional<options> parse_options(int argc, char** argv) {
    options o;
    // Every refusal in this function goes through here, so the reason is printed before the usage
    // and main() has no message of its own to add.
    auto fail = [](const std::string& what) -> std::optional<options> {
        std::fprintf(stderr, "walljump: %s\n", what.c_str());
        print_usage();
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&](const char* flag) -> const char* {
            // Null means the flag was the last argument. Otherwise `i` moves on, so the loop
            // doesn't read the value as a flag; a value that itself begins with dashes is taken as
            // it stands.
            if (i + 1 >= argc) {
                return nullptr;
            }
            (void)flag;
            return argv[++i];
        };
        double d = 0.0;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--bot") {
            o.bot = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--frame-stats") {
            o.frame_stats = true;
        } else if (a == "--list-parameters") {
            o.list_parameters = true;
        } else if (a == "--one-run") {
            o.one_run = true;
        } else if (a == "--fresh-data") {
            o.fresh_data = true;
        } else if (a == "--set" || a == "--compare" || a == "--sweep") {
            // The names and values are checked against the tuning file once the assets are known.
            const char* v = value(argv[i]);
            const std::string_view text = text_of(v);
            const auto eq = text.find('=');
            // Both sides of the first '=' must have text: "=2" and "speed=" are refused, and so is
            // a missing value, which arrives as an empty view.
            if (eq == std::string_view::npos || eq == 0 || eq + 1 == text.size()) {
                return fail(std::string(a) + (a == "--sweep" ? " takes NAME=V1,V2,..." : " takes NAME=VALUE"));
            }
            if (a == "--sweep") {
                // --set and --compare add up over repeats, but `sweep` holds one string, so a
                // second one is refused instead of replacing the first.
                if (!o.sweep.empty()) {
                    return fail("--sweep is given once, with every value of one name");
                }
                o.sweep = std::string(text);
            } else {
                (a == "--set" ? o.sets : o.compares).emplace_back(text);
            }
        } else if (a == "--help" || a == "-h") {
            print_usage();
            // Leaves at once with success: flags after it are not read, while a bad one before it
            // has already been refused.
            std::exit(0);
        } else if (a == "--seed") {
            std::uint64_t seed = 0;
            if (!read_whole(text_of(value("--seed")), std::numeric_limits<std::uint64_t>::max(), seed)) {
                return fail("--seed takes a whole number from 0 to 18446744073709551615, in digits");
            }
            o.seed = seed;
            o.seed_given = true;
        } else if (a == "--dt") {
            if (!read_seconds(value("--dt"), d) || !step_in_range(d)) {
                return fail("--dt takes seconds from 0.001 to 0.25 (such as 0.02 or 1/60)");
            }
            // The range is checked on the double, before it is narrowed to a float.
            o.dt = static_cast<float>(d);
        } else if (a == "--seconds") {
            if (!read_real(value("--seconds"), d) || d < 0.0 || d > longest_run_seconds) {
                return fail("--seconds takes a number from 0 to 10000000");
            }
            o.seconds = d;
        } else if (a == "--frames") {
            std::uint64_t frames = 0;
            if (!read_whole(text_of(value("--frames")), longest_run_frames, frames)) {
                return fail("--frames takes a whole number from 0 to 1000000000, in digits");
            }
            o.frames = static_cast<std::int64_t>(frames);
        } else if (a == "--bot-skill") {
            // One skill, or a comma list of them for --balance.
            const char* v = value("--bot-skill");
            std::string list = v ? v : "";
            // Clears the values already there, so the last --bot-skill on the line replaces any
            // before it.
            o.bot_skills.clear();
            // Runs while `from` is at most the size, so that the empty item after a trailing comma
            // is seen and refused. For "0.5,1" (size 5) the items are "0.5" with `from` 0 and "1"
            // with `from` 4; then `from` is 6 and the loop ends. A missing value skips the loop
            // and is caught by the empty list below.
            for (std::size_t from = 0; v && from <= list.size();) {
                const std::size_t comma = std::min(list.find(',', from), list.size());
                const std::string one = list.substr(from, comma - from);
                if (!read_real(one.c_str(), d) || d < 0.0 || d > 1.0) {
                    return fail("--bot-skill takes numbers from 0 to 1, comma-separated (got \"" + one + "\")");
                }
                // Compared as floats, not as text, so "0.5,0.50" counts as a repeat.
                if (std::find(o.bot_skills.begin(), o.bot_skills.end(), static_cast<float>(d)) != o.bot_skills.end()) {
                    return fail("--bot-skill lists " + one + " twice");
                }
                o.bot_skills.push_back(static_cast<float>(d));
                from = comma + 1;
            }
            if (o.bot_skills.empty()) {
                return fail("--bot-skill takes numbers from 0 to 1, comma-separated");
            }
            // A single run plays at the first skill; a longer list is refused further down unless
            // --balance is given.
            o.bot_skill = o.bot_skills.front();
        } else if (a == "--balance") {
            std::uint64_t runs = 0;
            // The limit is the signed type's largest value, so the cast below can't overflow. Zero
            // is refused because `balance_runs` at 0 is what marks the mode as not asked for.
            if (!read_whole(text_of(value("--balance")), std::numeric_limits<std::int64_t>::max(), runs) || runs < 1) {
                return fail("--balance takes a whole number of runs, 1 or more");
            }
            o.balance_runs = static_cast<std::int64_t>(runs);
        } else if (a == "--jobs") {
            std::uint64_t jobs = 0;
            if (!read_whole(text_of(value("--jobs")), 1024, jobs) || jobs < 1) {
                return fail("--jobs takes a whole number from 1 to 1024");
            }
            o.jobs = static_cast<int>(jobs);
        } else if (a == "--report") {
            const char* v = value("--report");
            if (!v || !*v) {
                return fail("--report needs a folder");
            }
            o.report_dir = v;
        } else if (a == "--scene" || a == "--taps" || a == "--record" || a == "--replay" || a == "--data-dir" ||
                   a == "--settings" || a == "--trace" || a == "--assets" || a == "--screenshot" ||
                   a == "--create-counter" || a == "--run-files" || a == "--verify" || a == "--board" ||
                   a == "--watch" || a == "--start") {
            const char* v = value(argv[i]);
            if (!v) {
                return fail(std::string(a) + " needs a value");
            }
            // The last branch takes whatever the names above it don't match, so a flag added to
            // the condition but not to this chain would be stored as the counter's period. A
            // repeated flag overwrites its earlier value, and an empty value looks to the tests
            // below like a flag not given.
            std::string* target = a == "--scene"        ? &o.scene
                                  : a == "--taps"       ? &o.taps_file
                                  : a == "--record"     ? &o.record_file
                                  : a == "--replay"     ? &o.replay_file
                                  : a == "--data-dir"   ? &o.data_dir
                                  : a == "--settings"   ? &o.settings_file
                                  : a == "--trace"      ? &o.trace_file
                                  : a == "--assets"     ? &o.assets_dir
                                  : a == "--screenshot" ? &o.screenshot_file
                                  : a == "--run-files"  ? &o.run_files_dir
                                  : a == "--verify"     ? &o.verify_file
                                  : a == "--board"      ? &o.board_url
                                  : a == "--watch"      ? &o.watch_link
                                  : a == "--start"      ? &o.start_link
                                                        : &o.create_counter;
            *target = v;
        } else {
            return fail("unknown flag " + std::string(a));
        }
    }
    if (o.seconds && o.frames) {
        return fail("give --seconds or --frames, not both");
    }
    if (o.balance_runs > 0) {
        // Each balance run has its own scene, store and trace; a row replays to show them.
        const std::pair<bool, const char*> single_run_only[] = {
            {!o.scene.empty(), "--scene"},
            {!o.taps_file.empty(), "--taps"},
            {!o.record_file.empty(), "--record"},
            {!o.replay_file.empty(), "--replay"},
            {!o.trace_file.empty(), "--trace"},
            {!o.data_dir.empty(), "--data-dir"},
            {!o.run_files_dir.empty(), "--run-files"},
            {o.frames.has_value(), "--frames"},
            {!o.screenshot_file.empty(), "--screenshot"},
            {o.one_run, "--one-run"},
            {o.fresh_data, "--fresh-data"},
        };
        // Stops at the first flag given, in the table's order, so the message names one flag even
        // when several clash.
        for (const auto& [given, flag] : single_run_only) {
            if (given) {
                return fail(std::string(flag) + " is for a single run, not for --balance (replay a row of its report)");
            }
        }
    }
    // Each test counts as 0 or 1 and the sum is taken before the comparison, so two or three of
    // the links and files together are refused.
    if (!o.watch_link.empty() + !o.replay_file.empty() + !o.start_link.empty() > 1) {
        return fail("--watch, --start and --replay each say how the game starts: give one of them");
    }
    if (!o.run_files_dir.empty() && o.dt != run_step) {
        return fail("--run-files keeps runs played at the shipped step, 1/60; leave --dt out");
    }
    if (!o.verify_file.empty() && !o.sets.empty()) {
        // As the board does: a run is verified under the rules the game ships with.
        return fail("--verify replays under the shipped numbers; --set is not for it");
    }
    if ((!o.compares.empty() || !o.sweep.empty()) && o.balance_runs == 0) {
        return fail("--compare and --sweep are for --balance");
    }
    if (!o.compares.empty() && !o.sweep.empty()) {
        return fail("give --compare or --sweep, not both");
    }
    // The tuples point at the strings inside `o`, so nothing is copied. The data folder may be
    // missing, though a file in its place is refused; the assets folder has to be there already.
    for (const auto& [path, flag, must_exist] :
         {std::tuple{&o.data_dir, "--data-dir", false}, std::tuple{&o.assets_dir, "--assets", true}}) {
        if (!path->empty()) {
            if (const std::string refused = folder_refusal(*path, must_exist); !refused.empty()) {
                return fail(std::string(flag) + " " + *path + ": " + refused);
            }
        }
    }
    // Without this a single run would quietly play the first skill and drop the rest.
    if (o.bot_skills.size() > 1 && o.balance_runs == 0) {
        return fail("a list of skills is for --balance; a single run takes one --bot-skill");
    }
    return o;
}

} // namespace wj
