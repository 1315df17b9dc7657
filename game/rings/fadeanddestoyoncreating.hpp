#pragma once
// Fades its entity's sprite out after 2 s and removes the entity 4 s after its first frame.

#include "platform/frame_loop.hpp"
#include "platform/scene_graph.hpp"

namespace wj {

class fadeanddestoyoncreating : public component {
public:
    void on_first_frame() override;

    /// Wait, fade out, go.
    routine a();
};

} // namespace wj
