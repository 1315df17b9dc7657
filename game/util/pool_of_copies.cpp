#include "util/pool_of_copies.hpp"

#include <stdexcept>
#include <string>

namespace wj {

void pool_of_copies::on_first_frame() {
    pooledObjects.clear();
    for (std::int32_t i = 0; i < pooledAmount; ++i) {
        add_copy();
    }
}

entity* pool_of_copies::GetPooledObject() {
    for (const auto& ref : pooledObjects) {
        entity* e = ref.get();
        // A copy that other code destroyed is no use to anyone: pass over it rather than hand
        // out nothing. Free means inactive in the hierarchy, so a copy under an inactive parent
        // counts as free.
        if (e != nullptr && !e->dying() && !e->active_in_hierarchy()) {
            return e;
        }
    }
    return add_copy();
}

entity* pool_of_copies::add_copy() {
    entity* copy = spawn(pooledObject);
    // A template file with no entities yields nothing to hand out; say which pool and which
    // template rather than fail on an empty copy.
    if (copy == nullptr) {
        throw std::runtime_error("pool on \"" + self().name() + "\": template \"" + pooledObject.name +
                                 "\" has no entity to copy");
    }
    copy->set_active(false);
    pooledObjects.emplace_back(copy);
    return copy;
}

} // namespace wj
