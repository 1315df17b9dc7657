#pragma once
// The direction arrow beside an arrowed ring: it only scrolls down with the course.

#include "platform/scene_graph.hpp"

namespace wj {

class ArrowBehavior : public component {
public:
    void on_frame() override;
};

} // namespace wj
