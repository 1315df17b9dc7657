#include "player/Followjumping.hpp"

namespace wj {

void Followjumping::on_frame() {
    // With several characters the last one found wins; with none this entity stays put.
    for_each_with_tag("Player", [this](entity& player) { self().set_position(player.position()); });
}

} // namespace wj
