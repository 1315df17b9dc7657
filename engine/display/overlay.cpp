/*
 * Keeps one shared set of overlay hooks, built on first use.
 */
#include "engine/display/overlay.hpp"

namespace wj {

overlay_hooks& display_overlay() {
    static overlay_hooks hooks;
    return hooks;
}

} // namespace wj
