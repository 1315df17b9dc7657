// walljump: the window game, or the headless runner with --headless.

#include "app/balance/report.hpp"
#include "app/frame_stats.hpp"
#include "app/options.hpp"
#include "app/session.hpp"
#include "app/window.hpp"
#include "engine/services/service_config.hpp"
#include "engine/services/service_host.hpp"

#include <iostream>

#include <chrono>
#include <cstdio>
#include <exception>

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
        if (opts->balance_runs > 0) {
            std::string command_line = "walljump";
            for (int i = 1; i < argc; ++i) {
                command_line += ' ';
                command_line += argv[i];
            }
            return wj::run_balance(*opts, command_line);
        }
        wj::session s(*opts);
        if (opts->headless) {
            if (!opts->frame_stats) {
                while (!s.finished()) {
                    s.frame();
                }
                return 0;
            }
            using clock = std::chrono::steady_clock;
            wj::frame_stats stats;
            const auto began = clock::now();
            while (!s.finished()) {
                const auto t = clock::now();
                s.frame();
                stats.add(std::chrono::duration<double>(clock::now() - t).count());
            }
            stats.report(stderr, std::chrono::duration<double>(clock::now() - began).count());
            return 0;
        }
        return wj::run_window(s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "walljump: %s\n", e.what());
        return 1;
    }
}
