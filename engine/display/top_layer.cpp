/*
 * Hands out the current world's top-layer hooks by reference, for callers to fill or call.
 */
#include "engine/display/top_layer.hpp"

#include "game/platform/world_state.hpp"

namespace wj {

top_layer_hooks& display_top_layer() {
    return world_state<top_layer_hooks>();
}

} // namespace wj
