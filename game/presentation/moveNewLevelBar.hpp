#pragma once
// The new-level line's level step: the level rises as soon as the line exists, touched or not.

#include "platform/scene_graph.hpp"

namespace wj {

class moveNewLevelBar : public component {
public:
    void on_first_frame() override;
};

} // namespace wj
