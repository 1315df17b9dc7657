/*
 * Registers the pools, the wall and the marker by name.
 */
#include "util/register.hpp"

#include "util/Fa.hpp"
#include "util/ObjectPooler.hpp"
#include "util/ObjectPooler2.hpp"
#include "util/wall.hpp"

namespace wj {

namespace {
// Pool must derive from pool_of_copies, whose member pointers are used here, so both kinds expose
// the same two fields.
template <class Pool> void add_pool(component_registry& registry, const char* name) {
    registry.add<Pool>(name)
        .template_field("pooledObject", &pool_of_copies::pooledObject)
        .field("pooledAmount", &pool_of_copies::pooledAmount);
}
} // namespace

void register_util_components(component_registry& registry) {
    add_pool<ObjectPooler>(registry, "ObjectPooler");
    add_pool<ObjectPooler2>(registry, "ObjectPooler2");
    registry.add<wall>("wall");
    registry.add<Fa>("Fa");
}

} // namespace wj
