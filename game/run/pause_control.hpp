#pragma once
// The pause control in a top corner of the play: a tap on it stops the run where it stands.
// Once the run is over there is nothing left to stop, and the control is not shown.

#include "platform/display.hpp"
#include "platform/scene_graph.hpp"

namespace wj {

class pause_control : public component {
public:
    void on_first_frame() override;
    void on_frame() override;
    void on_press() override;

private:
    sprite* look = nullptr;
    float shown_alpha = 1.0f;
};

} // namespace wj
