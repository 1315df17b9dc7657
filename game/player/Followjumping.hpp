#pragma once
// Keeps its entity on the character's position.

#include "platform/scene_graph.hpp"

namespace wj {

class Followjumping : public component {
public:
    void on_frame() override;
};

} // namespace wj
