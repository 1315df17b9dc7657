#pragma once
// The character's wall-jump control: each press leaps it to the other wall, and every frame it
// publishes how far it moved sideways, which tells the rings which way an arrow is crossed.

#include "platform/frame_loop.hpp"
#include "platform/scene_graph.hpp"
#include "platform/world_state.hpp"

namespace wj {

/// What the character publishes to the rest of its world.
struct leap_state {
    float velocityx = 0.0f;
};

class cm : public component {
public:
    /// World x now minus world x one frame earlier, in world units per frame: positive towards
    /// the right wall, negative towards the left, 0 at rest.
    static constexpr world_field<leap_state, float, &leap_state::velocityx> velocityx{};

    void on_create() override;
    void on_frame() override;
    void on_press() override;

    /// One leap: across, with a hop and a tilt, then back down and straight.
    routine jumpfromwalltoOther();

private:
    float lastPos = 0.0f;
};

} // namespace wj
