#pragma once
// A marker that carries nothing and does nothing; scenes place it where they need one.

#include "platform/scene_graph.hpp"

namespace wj {

class Fa : public component {
public:
    bool has_frame_hooks() const override { return false; }
};

} // namespace wj
