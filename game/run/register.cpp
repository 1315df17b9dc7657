#include "run/register.hpp"

#include "run/ArrowBehavior.hpp"
#include "run/ButtonScript.hpp"
#include "run/Global.hpp"

namespace wj {

void register_run_components(component_registry& registry) {
    registry.add<Global>("Global");
    registry.add<ButtonScript>("ButtonScript");
    registry.add<ArrowBehavior>("ArrowBehavior");
}

} // namespace wj
