// platform/log.hpp on the current world's log.

#include "engine/core/world.hpp"
#include "game/platform/log.hpp"

#include <string_view>

namespace wj {

void log_info(std::string_view text) {
    world::current().log(text);
}

} // namespace wj
