// walljump: the window game, or the headless runner with --headless.

#include "app/balance/report.hpp"
#include "app/frame_stats.hpp"
#include "app/options.hpp"
#include "app/run_replay.hpp"
#include "app/session.hpp"
#include "app/stop_signal.hpp"
#include "app/window.hpp"
#include "engine/display/window_loop.hpp"
#include "engine/services/service_config.hpp"
#include "engine/services/service_host.hpp"

#include <iostream>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

// Steps back to back until the run is over or a stop signal came.
int run_headless(wj::session& s) {
    // The clock is read for every frame either way; without --frame-stats the times are dropped
    // and no report is printed.
    const bool measured = s.opts().frame_stats;
    using clock = std::chrono::steady_clock;
    wj::frame_stats stats;
    const auto began = clock::now();
    // The signal is looked at between frames, so a frame under way completes before the loop ends.
    while (!s.finished() && wj::stop_signal_caught() == 0) {
        const auto t = clock::now();
        s.frame();
        if (measured) {
            stats.add(std::chrono::duration<double>(clock::now() - t).count());
        }
    }
    if (measured) {
        stats.report(stderr, std::chrono::duration<double>(clock::now() - began).count());
    }
    // A run cut short by a signal also returns 0 here; main() turns the signal into the exit code
    // once the session is finished.
    return 0;
}

} // namespace

// The modes are tried in a fixed order (counter, verify, list, balance), and the first one asked
// for returns before a session or window exists, so of two given together the earlier test wins.
// Exit codes: 2 for a refused command line, 1 for a failure, 128 plus the signal for a stop.
int main(int argc, char** argv) {
    auto opts = wj::parse_options(argc, argv);
    if (!opts) {
        return 2;
    }
    try {
        if (!opts->create_counter.empty()) {
            const std::string data_dir = opts->data_dir.empty() ? wj::default_data_dir() : opts->data_dir;
            return wj::create_counter(wj::load_service_config_or_defaults(opts->settings_file), data_dir,
                                      opts->create_counter, std::cout, std::cerr);
        }
        if (!opts->verify_file.empty()) {
            return wj::verify_run_file(opts->verify_file, wj::find_assets_dir(opts->assets_dir));
        }
        if (opts->list_parameters) {
            for (const wj::tuning_parameter& p : wj::load_tuning(*opts).parameters()) {
                // A whole parameter goes through long long so that 3 prints as "3", where
                // to_string on the double would give "3.000000".
                std::cout << p.name << ' '
                          << (p.whole ? std::to_string(static_cast<long long>(p.value))
                                      : wj::float_text(static_cast<float>(p.value)))
                          << '\n';
            }
            return 0;
        }
        if (opts->balance_runs > 0) {
            std::string command_line = "walljump";
            // Starts at 1 because the fixed name stands in for argv[0], so the text is the same
            // whatever path the program was launched by.
            for (int i = 1; i < argc; ++i) {
                command_line += ' ';
                command_line += argv[i];
            }
            return wj::run_balance(*opts, command_line);
        }
        if (!opts->headless) {
            wj::prepare_for_a_window();
        }
        // From here on a stop signal ends the game the way a quit does, records saved.
        wj::catch_stop_signals();
        // A window's video starts while the session is made.
        const std::unique_ptr<wj::video_start> video = opts->headless ? nullptr : wj::start_video_beside(*opts);
        // Declared after `video`, so it is destroyed first and the video start outlives the
        // session.
        wj::session s(*opts);
        const int code = opts->headless ? run_headless(s) : wj::run_window(s, video.get());
        // Runs after both kinds of loop and before the signal test: a fault in finishing gives 1
        // even when a signal ended the game.
        if (const std::string fault = s.finish(); !fault.empty()) {
            std::fprintf(stderr, "walljump: %s\n", fault.c_str());
            return 1;
        }
        // The shell's convention for a program ended by a signal: SIGINT (2) gives 130, SIGTERM
        // (15) gives 143.
        if (const int signal = wj::stop_signal_caught()) {
            return 128 + signal;
        }
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "walljump: %s\n", e.what());
        return 1;
    }
}
