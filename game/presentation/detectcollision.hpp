#pragma once
// The new-level line scrolling with the course; when the character's follower runs into it,
// the background fades towards the colour of the level the line brought.

#include "platform/display.hpp"
#include "platform/frame_loop.hpp"
#include "platform/math.hpp"
#include "platform/physics.hpp"
#include "platform/scene_graph.hpp"

namespace wj {

class detectcollision : public component {
public:
    void on_first_frame() override;
    void on_frame() override;
    void on_collision_begin(const collision& hit) override;

    /// The scene's main camera, taken before the first frame.
    camera* cam = nullptr;
    colour color1{}; // level 5
    colour color2{}; // level 1
    colour color3{}; // level 2
    colour color4{}; // level 3
    colour color5{}; // level 4

    routine change();

private:
    const colour* colour_of_level() const;
};

} // namespace wj
