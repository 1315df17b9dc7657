#pragma once
// The bonus indication beside a collected coin: it pops up, shrinks away within 0.8 s and keeps
// moving down with the course meanwhile.

#include "platform/display.hpp"
#include "platform/frame_loop.hpp"
#include "platform/scene_graph.hpp"

namespace wj {

class bonusbehavior : public component {
public:
    void on_create() override;
    void on_frame() override;

    /// Grow while fading in, then shrink away, then go.
    routine enu();

private:
    sprite* a = nullptr;
};

} // namespace wj
