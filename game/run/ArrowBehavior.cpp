/*
 * Scrolls the arrow each frame and destroys it once below y -13.
 */
#include "run/ArrowBehavior.hpp"

#include "run/scroll_down.hpp"

namespace wj {

void ArrowBehavior::on_frame() {
    scroll_down(self(), -13.0f);
}

} // namespace wj
