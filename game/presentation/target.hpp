#pragma once
// An invisible marker bobbing between two heights, once a second, for as long as it exists.

#include "platform/display.hpp"
#include "platform/frame_loop.hpp"
#include "platform/scene_graph.hpp"

namespace wj {

class target : public component {
public:
    void on_first_frame() override;

    routine moveupanddown();

private:
    sprite* rend = nullptr;
};

} // namespace wj
