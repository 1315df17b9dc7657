#include "app/session.hpp"

#include <cstdio>

namespace wj {

// Until the display lands, window mode runs like headless mode.
int run_window(session& s) {
    while (!s.finished()) {
        s.frame();
    }
    return 0;
}

} // namespace wj
