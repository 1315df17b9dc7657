#include "engine/display/top_layer.hpp"

namespace wj {

top_layer_hooks& display_top_layer() {
    static top_layer_hooks hooks;
    return hooks;
}

} // namespace wj
