/*
 * Gives its fixed text once the run is over, else an empty one.
 */
#include "presentation/game_over_label.hpp"

#include "run/Global.hpp"

namespace wj {

std::string game_over_label::shown() const {
    return Global::gameover ? content : std::string();
}

} // namespace wj
