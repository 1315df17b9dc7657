#pragma once
// Sound effects. The effects themselves are made by the engine at start-up; the game names them
// ("leap", "coin", ...) and scene data says when one plays, through sound_cue components.

#include "platform/scene_graph.hpp"

#include <string>
#include <string_view>

namespace wj {

/// Starts the named effect at `volume` (0 to 1). Without a sound device it is only traced.
void play_sound(std::string_view name, float volume = 1.0f);

/// True while the player has the game's sound off; kept in the store under "muted", so it
/// holds across launches.
bool sound_muted();
/// Turns the sound off or on, stores the choice and traces it with `reason`.
void set_sound_muted(bool muted, std::string_view reason);

/// Plays one effect when its entity is created, pressed or runs its first frame.
class sound_cue : public component {
public:
    // Only a cue that waits for the first frame needs a place in the frame list.
    bool has_frame_hooks() const override { return play_on_first_frame; }

    void on_create() override {
        if (play_on_create) {
            play_sound(name, volume);
        }
    }
    void on_first_frame() override {
        if (play_on_first_frame) {
            play_sound(name, volume);
        }
    }
    void on_press() override {
        if (play_on_press) {
            play_sound(name, volume);
        }
    }

    std::string name;
    bool play_on_create = true;
    bool play_on_press = false;
    bool play_on_first_frame = false;
    float volume = 1.0f;
};

} // namespace wj
