#pragma once
// Scene management: loads replace the current scene after the current frame.

#include <string>
#include <string_view>

namespace wj {

void load_scene(std::string_view name);
void load_scene(int build_index);
/// Name of the scene now loaded.
const std::string& active_scene_name();

} // namespace wj
