#pragma once
// Finding a component's partner (its text, sprite, animator or camera) on its own entity. A scene
// that forgot the partner gets one log line naming the component and the entity, and the
// component then stands idle instead of crashing the game.

#include "platform/log.hpp"
#include "platform/scene_graph.hpp"

#include <string>
#include <string_view>

namespace wj {

template <class T> T* own_part(component& who, std::string_view who_name, std::string_view part_name) {
    T* part = who.self().get<T>();
    if (part == nullptr) {
        log_info(std::string(who_name) + " on \"" + who.self().name() + "\": the entity has no " +
                 std::string(part_name));
    }
    return part;
}

} // namespace wj
