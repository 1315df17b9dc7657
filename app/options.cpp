#include "app/options.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

namespace wj {

void print_usage() {
    std::fputs("usage: walljump [--headless] [--scene NAME] [--seed N] [--dt S] [--seconds S | --frames N]\n"
               "                [--taps FILE] [--bot] [--bot-skill S] [--record FILE] [--replay FILE]\n"
               "                [--data-dir DIR] [--settings FILE] [--trace FILE|-] [--assets DIR]\n"
               "                [--screenshot FILE] [--create-counter PERIOD] [--quiet]\n",
               stderr);
}

namespace {

// A finite decimal number and nothing else: no leading blanks, no "inf" or "nan".
bool read_real(const char* text, double& out) {
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) {
        return false;
    }
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(out);
}

// Digits only, up to `most`: a sign, a fraction or an exponent is refused, never rounded.
bool read_whole(const char* text, std::uint64_t most, std::uint64_t& out) {
    if (!text || !*text) {
        return false;
    }
    const std::string_view s(text);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && out <= most;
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
    const std::string top(s.substr(0, slash));
    const std::string bottom(s.substr(slash + 1));
    double a = 0.0;
    double b = 0.0;
    if (!read_real(top.c_str(), a) || !read_real(bottom.c_str(), b) || b == 0.0) {
        return false;
    }
    out = a / b;
    return std::isfinite(out);
}

} // namespace

std::optional<options> parse_options(int argc, char** argv) {
    options o;
    auto fail = [](const std::string& what) -> std::optional<options> {
        std::fprintf(stderr, "walljump: %s\n", what.c_str());
        print_usage();
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&](const char* flag) -> const char* {
            if (i + 1 >= argc) {
                return nullptr;
            }
            (void)flag;
            return argv[++i];
        };
        auto number = [&](const char* text, double& out) { return read_real(text, out); };
        double d = 0.0;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--bot") {
            o.bot = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--help" || a == "-h") {
            print_usage();
            std::exit(0);
        } else if (a == "--seed") {
            std::uint64_t seed = 0;
            if (!read_whole(value("--seed"), std::numeric_limits<std::uint64_t>::max(), seed)) {
                return fail("--seed takes a whole number from 0 to 18446744073709551615, in digits");
            }
            o.seed = seed;
            o.seed_given = true;
        } else if (a == "--dt") {
            if (!read_seconds(value("--dt"), d) || !step_in_range(d)) {
                return fail("--dt takes seconds from 0.001 to 0.25 (such as 0.02 or 1/60)");
            }
            o.dt = static_cast<float>(d);
        } else if (a == "--seconds") {
            if (!number(value("--seconds"), d) || d < 0.0 || d > longest_run_seconds) {
                return fail("--seconds takes a number from 0 to 10000000");
            }
            o.seconds = d;
        } else if (a == "--frames") {
            std::uint64_t frames = 0;
            if (!read_whole(value("--frames"), longest_run_frames, frames)) {
                return fail("--frames takes a whole number from 0 to 1000000000, in digits");
            }
            o.frames = static_cast<std::int64_t>(frames);
        } else if (a == "--bot-skill") {
            if (!number(value("--bot-skill"), d) || d < 0.0 || d > 1.0) {
                return fail("--bot-skill takes a number from 0 to 1");
            }
            o.bot_skill = static_cast<float>(d);
        } else if (a == "--scene" || a == "--taps" || a == "--record" || a == "--replay" || a == "--data-dir" ||
                   a == "--settings" || a == "--trace" || a == "--assets" || a == "--screenshot" ||
                   a == "--create-counter") {
            const char* v = value(argv[i]);
            if (!v) {
                return fail(std::string(a) + " needs a value");
            }
            std::string* target = a == "--scene"        ? &o.scene
                                  : a == "--taps"       ? &o.taps_file
                                  : a == "--record"     ? &o.record_file
                                  : a == "--replay"     ? &o.replay_file
                                  : a == "--data-dir"   ? &o.data_dir
                                  : a == "--settings"   ? &o.settings_file
                                  : a == "--trace"      ? &o.trace_file
                                  : a == "--assets"     ? &o.assets_dir
                                  : a == "--screenshot" ? &o.screenshot_file
                                                        : &o.create_counter;
            *target = v;
        } else {
            return fail("unknown flag " + std::string(a));
        }
    }
    if (o.seconds && o.frames) {
        return fail("give --seconds or --frames, not both");
    }
    return o;
}

} // namespace wj
