#pragma once
// A slow cycle of the camera's background through five colours, one step every ten seconds.

#include "platform/display.hpp"
#include "platform/frame_loop.hpp"
#include "platform/math.hpp"
#include "platform/scene_graph.hpp"

#include <cstdint>

namespace wj {

class camerascript : public component {
public:
    void on_first_frame() override;

    colour color1{};
    colour color2{};
    colour color3{};
    colour color4{};
    colour color5{};

    routine change();

private:
    camera* cam = nullptr;
    /// The next colour: 0 is color1 ... 4 is color5. The first step goes to color2.
    std::int32_t counter = 1;
};

} // namespace wj
