/*
 * Shows the live star count, blank once the run is over.
 */
#include "presentation/stars.hpp"

#include "run/Global.hpp"

namespace wj {

std::string stars::shown() const {
    return Global::gameover ? std::string() : std::to_string(Global::stars);
}

} // namespace wj
