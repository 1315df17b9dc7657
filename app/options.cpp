#include "app/options.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace wj {

void print_usage() {
    std::fputs("usage: walljump [--headless] [--scene NAME] [--seed N] [--dt S] [--seconds S | --frames N]\n"
               "                [--taps FILE] [--bot] [--bot-skill S] [--record FILE] [--replay FILE]\n"
               "                [--data-dir DIR] [--settings FILE] [--trace FILE|-] [--assets DIR]\n"
               "                [--screenshot FILE] [--create-counter PERIOD] [--quiet]\n"
               "                [--frame-stats]\n",
               stderr);
}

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
        auto number = [&](const char* text, double& out) {
            if (!text) {
                return false;
            }
            char* end = nullptr;
            out = std::strtod(text, &end);
            return end != text && *end == '\0';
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
        } else if (a == "--help" || a == "-h") {
            print_usage();
            std::exit(0);
        } else if (a == "--seed") {
            const char* v = value("--seed");
            if (!number(v, d) || d < 0) {
                return fail("--seed takes a whole number of 0 or more");
            }
            o.seed = std::strtoull(v, nullptr, 10);
            o.seed_given = true;
        } else if (a == "--dt") {
            if (!number(value("--dt"), d) || d <= 0.0 || d > 0.25) {
                return fail("--dt takes seconds above 0 and at most 0.25");
            }
            o.dt = static_cast<float>(d);
        } else if (a == "--seconds") {
            if (!number(value("--seconds"), d) || d < 0.0) {
                return fail("--seconds takes a number of 0 or more");
            }
            o.seconds = d;
        } else if (a == "--frames") {
            if (!number(value("--frames"), d) || d < 0.0) {
                return fail("--frames takes a whole number of 0 or more");
            }
            o.frames = static_cast<std::int64_t>(d);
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
            std::string* target = a == "--scene"            ? &o.scene
                                  : a == "--taps"           ? &o.taps_file
                                  : a == "--record"         ? &o.record_file
                                  : a == "--replay"         ? &o.replay_file
                                  : a == "--data-dir"       ? &o.data_dir
                                  : a == "--settings"       ? &o.settings_file
                                  : a == "--trace"          ? &o.trace_file
                                  : a == "--assets"         ? &o.assets_dir
                                  : a == "--screenshot"     ? &o.screenshot_file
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
