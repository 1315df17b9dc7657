/*
 * Adds the run's six components to the registry by name, binding fields for two of them.
 */
#include "run/register.hpp"

#include "run/ArrowBehavior.hpp"
#include "run/ButtonScript.hpp"
#include "run/Global.hpp"
#include "run/board_button.hpp"
#include "run/mute_control.hpp"
#include "run/pause_control.hpp"

namespace wj {

void register_run_components(component_registry& registry) {
    registry.add<Global>("Global");
    registry.add<ButtonScript>("ButtonScript");
    // action starts as "daily", so a board button whose action is never set starts a daily run.
    registry.add<board_button>("board_button").field("action", &board_button::action);
    registry.add<ArrowBehavior>("ArrowBehavior");
    registry.add<pause_control>("pause_control");
    registry.add<mute_control>("mute_control")
        .field("on_art", &mute_control::on_art)
        .field("off_art", &mute_control::off_art);
}

} // namespace wj
