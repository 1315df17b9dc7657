#pragma once
// The sound device: the effects rendered once, a mixer, and the computer's default audio output
// pulling mixed samples from it on the audio thread.
//
// Opening an output can take a tenth of a second (drivers are probed one after the other), so
// the device renders its effects and opens the output on a thread of its own, and the game
// draws its first frame meanwhile. Effects started before the output is open are dropped: a
// sound heard late is worse than none.

#include "engine/audio/synth.hpp"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace wj {

class sound_device {
public:
    static constexpr int sample_rate = 44100;

    /// Starts rendering the effects and opening the default output, playing, and returns at
    /// once. `complain` hears, on the calling thread, of effects asked for by a name the effects
    /// do not have (once a name); `no_output` hears, on the opening thread, why there is no
    /// output when there is none (the device then stays silent).
    sound_device(const std::vector<sound_effect>& effects, std::function<void(const std::string&)> complain,
                 std::function<void(const std::string&)> no_output);
    /// Waits for the opening to end, then closes the output.
    ~sound_device();
    sound_device(const sound_device&) = delete;
    sound_device& operator=(const sound_device&) = delete;

    void play(std::string_view name, float volume);
    /// A paused device plays silence and keeps its voices where they were.
    void set_paused(bool paused);
    /// Waits until the opening has ended; true when an output is open.
    bool wait_open();

    /// What the output's callback reaches (the effects, the mixer, the pause).
    struct state;

private:
    std::unique_ptr<state> s_;
    std::set<std::string, std::less<>> names_;
    std::set<std::string, std::less<>> unknown_;
    std::function<void(const std::string&)> complain_;
};

/// The game's sound: the effects of ASSETS/sounds/sounds.json on the default output. Null, with
/// one line to `log` saying why, when the assets have no effects file; a faulty effects file
/// throws sound_file_error. When there is no output, `log` hears why from the opening thread,
/// so it must be safe to call from any thread.
std::unique_ptr<sound_device> open_game_sound(const std::string& assets_dir,
                                              std::function<void(const std::string&)> log);

} // namespace wj
