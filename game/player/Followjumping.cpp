#include "player/Followjumping.hpp"

namespace wj {

void Followjumping::on_frame() {
    // With several characters the last one found wins; with none this entity stays put.
    for (entity* player : find_with_tag("Player")) {
        self().set_position(player->position());
    }
}

} // namespace wj
