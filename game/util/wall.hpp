#pragma once
// One of the two walls the character clings to. It keeps its entity's rigid body at hand.

#include "platform/physics.hpp"
#include "platform/scene_graph.hpp"

namespace wj {

class wall : public component {
public:
    void on_first_frame() override;

    rigid_body* body() const { return wallrb; }

private:
    rigid_body* wallrb = nullptr;
};

} // namespace wj
