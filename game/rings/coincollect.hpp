#pragma once
// A coin on the course: it scrolls down with the rings, and when the character touches it, it
// counts as a star, scores 2, bursts into crumbs, shows its bonus indication and goes.

#include "platform/physics.hpp"
#include "platform/scene_graph.hpp"

namespace wj {

class coincollect : public component {
public:
    void on_frame() override;
    void on_trigger_begin(collider& other) override;

    // Named after their fields, so that a coin whose template lacks one says which.
    blueprint crumb{"crumb"};
    blueprint bonusindication{"bonusindication"};
};

} // namespace wj
