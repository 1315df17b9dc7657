/*
 * Shows the stored last score behind a "Last : " label, and nothing during a run.
 */
#include "presentation/scoregameover.hpp"

#include "platform/kv_store.hpp"
#include "run/Global.hpp"

namespace wj {

std::string scoregameover::shown() const {
    return Global::gameover ? "Last : " + std::to_string(store_get_int("last", 0)) : std::string();
}

} // namespace wj
