#pragma once
// The sound device: the effects rendered once, a mixer, and the computer's default audio output
// pulling mixed samples from it on the audio thread.

#include "engine/audio/synth.hpp"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wj {

class sound_device_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class sound_device {
public:
    static constexpr int sample_rate = 44100;

    /// Renders the effects and opens the default output, playing. Throws sound_device_error
    /// naming why when there is no output to open. `complain` hears of effects asked for by a
    /// name the effects do not have, once a name.
    sound_device(const std::vector<sound_effect>& effects, std::function<void(const std::string&)> complain);
    ~sound_device();
    sound_device(const sound_device&) = delete;
    sound_device& operator=(const sound_device&) = delete;

    void play(std::string_view name, float volume);
    /// A paused device plays silence and keeps its voices where they were.
    void set_paused(bool paused);

private:
    struct state;
    std::unique_ptr<state> s_;
    std::map<std::string, std::vector<float>, std::less<>> clips_;
    std::set<std::string, std::less<>> unknown_;
    std::function<void(const std::string&)> complain_;
    bool paused_ = false;
};

/// The game's sound: the effects of ASSETS/sounds/sounds.json on the default output. Null, with
/// one line to `log` saying why, when the assets have no effects file or there is no output;
/// a faulty effects file throws sound_file_error.
std::unique_ptr<sound_device> open_game_sound(const std::string& assets_dir,
                                              std::function<void(const std::string&)> log);

} // namespace wj
