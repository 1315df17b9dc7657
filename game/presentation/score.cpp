#include "presentation/score.hpp"

#include "run/Global.hpp"

namespace wj {

std::string score::shown() const {
    // Blank once the run is over: the game-over board takes over.
    return Global::gameover ? std::string() : std::to_string(Global::Score);
}

} // namespace wj
