// platform/tuning.hpp: the world's tuning.

#include "engine/core/world.hpp"
#include "game/platform/tuning.hpp"

#include <stdexcept>

namespace wj {

// A world without tuning throws here instead of falling back to defaults, so callers have no null
// to check.
const tuning& current_tuning() {
    const tuning* t = world::current().tuning_values();
    if (!t) {
        throw std::logic_error("this world was given no tuning (assets/tuning.json)");
    }
    return *t;
}

} // namespace wj
