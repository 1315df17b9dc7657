#pragma once
// The control that starts a run: the menu's start control and the retry button carry it.

#include "platform/scene_graph.hpp"

namespace wj {

class ButtonScript : public component {
public:
    bool has_frame_hooks() const override { return false; }
    void on_press() override;
};

} // namespace wj
