/*
 * Caches the rigid body at the first frame; body() is null before.
 */
#include "util/wall.hpp"

namespace wj {

void wall::on_first_frame() {
    wallrb = self().get<rigid_body>();
}

} // namespace wj
