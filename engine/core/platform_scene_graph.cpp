// platform/scene_graph.hpp on the current world: spawning, destroying and finding entities.

#include "engine/core/world.hpp"
#include "game/platform/scene_graph.hpp"

#include <string_view>
#include <vector>

namespace wj {

// The world gets the addresses of this call's own parameters, which are gone once it returns. The
// overload below passes null for both, meaning that no placement was given.
entity* spawn(const blueprint& what, vec3 position, vec3 angles) {
    return world::current().spawn(what, &position, &angles);
}
entity* spawn(const blueprint& what) {
    return world::current().spawn(what, nullptr, nullptr);
}
void destroy(entity& e) {
    world::current().destroy(e);
}
void destroy(component& c) {
    world::current().destroy(c);
}
std::vector<entity*> find_with_tag(std::string_view tag) {
    return world::current().find_with_tag(tag);
}
// Joins a plain function and its context pointer into the callable the world wants; the lambda
// captures by reference, so it must not be kept after the call.
void detail::visit_with_tag(std::string_view tag, void (*visit)(void* with, entity& e), void* with) {
    world::current().for_each_with_tag(tag, [&](entity& e) { visit(with, e); });
}
entity* find_entity(entity_id id) {
    return world::current().find(id);
}
void keep_across_scenes(entity& e) {
    world::current().keep_across_scenes(e);
}
namespace detail {
// A plain function pointer, so a caller's lambda can't capture anything.
component* find_first_component(bool (*match)(component*)) {
    return world::current().find_first_component(match);
}
} // namespace detail

} // namespace wj
