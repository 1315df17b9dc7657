#pragma once
// One fragment of a burst: a random size, direction and speed, a short flight along its own
// right axis, then it shrinks away.

#include "platform/animation.hpp"
#include "platform/frame_loop.hpp"
#include "platform/scene_graph.hpp"

namespace wj {

class ExplosionBehavior : public component {
public:
    void on_create() override;
    void on_frame() override;

    routine enu();

private:
    /// World units a second along the right axis; below 0 the fragment flies backwards.
    float speed = 0.0f;
    bool move = false;
    animator* myanim = nullptr;
};

} // namespace wj
