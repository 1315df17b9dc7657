// walljump: the window game, or the headless runner with --headless.

#include "app/options.hpp"
#include "app/session.hpp"

#include <cstdio>
#include <exception>

namespace wj {
int run_window(session& s);
} // namespace wj

int main(int argc, char** argv) {
    auto opts = wj::parse_options(argc, argv);
    if (!opts) {
        return 2;
    }
    try {
        wj::session s(*opts);
        if (opts->headless) {
            while (!s.finished()) {
                s.frame();
            }
            return 0;
        }
        return wj::run_window(s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "walljump: %s\n", e.what());
        return 1;
    }
}
