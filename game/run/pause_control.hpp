#pragma once
// The pause control in a top corner of the play: a tap on it stops the run where it stands.

#include "platform/scene_graph.hpp"

namespace wj {

class pause_control : public component {
public:
    bool has_frame_hooks() const override { return false; }
    void on_press() override;
};

} // namespace wj
