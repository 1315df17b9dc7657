// platform/random.hpp: the engine's one random generator.

#include "engine/core/random_source.hpp"
#include "game/platform/random.hpp"

namespace wj {

int random_int(int lo, int hi) {
    return engine_random().next_int(lo, hi);
}
float random_float(float lo, float hi) {
    return engine_random().next_float(lo, hi);
}

} // namespace wj
