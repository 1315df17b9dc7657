#pragma once
// The sound control in the menu and in the play: a tap turns the game's sound off or back on,
// and its picture shows which it is now (the M key turns it too).

#include "platform/display.hpp"
#include "platform/scene_graph.hpp"

#include <string>

namespace wj {

class mute_control : public component {
public:
    /// The pictures for sound on and sound off.
    std::string on_art = "sound_on";
    std::string off_art = "sound_off";

    void on_first_frame() override;
    void on_frame() override;
    void on_press() override;

private:
    sprite* look = nullptr;
};

} // namespace wj
