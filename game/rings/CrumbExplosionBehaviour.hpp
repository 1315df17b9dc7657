#pragma once
// One crumb of a burst: before its first frame it takes a random size and is flung off by a
// random impulse; from then on the physics alone moves it.

#include "platform/physics.hpp"
#include "platform/scene_graph.hpp"

namespace wj {

class CrumbExplosionBehaviour : public component {
public:
    void on_first_frame() override;

private:
    rigid_body* rb = nullptr;
    float randomscale = 0.0f;
};

} // namespace wj
