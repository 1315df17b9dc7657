/*
 * Shows the stored last score, which the ring's death sequence writes as it ends the run.
 */
#include "presentation/run_score.hpp"

#include "platform/kv_store.hpp"
#include "run/Global.hpp"

namespace wj {

std::string run_score::shown() const {
    return Global::gameover ? std::to_string(store_get_int("last", 0)) : std::string();
}

} // namespace wj
