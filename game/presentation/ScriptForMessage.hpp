#pragma once
// The praise message after a scored ring: one of five variants grows and fades in, rises, and
// fades away.

#include "platform/animation.hpp"
#include "platform/display.hpp"
#include "platform/frame_loop.hpp"
#include "platform/scene_graph.hpp"

namespace wj {

class ScriptForMessage : public component {
public:
    void on_create() override;
    void on_first_frame() override;

    routine enu();

private:
    void hide();

    sprite* rendrer = nullptr;
    animator* myanim = nullptr;
};

} // namespace wj
