#pragma once
// The effects file, assets/sounds/sounds.json: one object naming each effect, read once at
// start-up and refused whole, with the file and the effect named, if any effect is wrong.
//
//   { "coin": { "volume": 0.5, "tones": [ { "wave": "sine", "from": 988, "to": 988,
//       "start": 0, "duration": 0.08, "attack": 0.002, "decay": 0.03, "sustain": 0.6,
//       "release": 0.04, "volume": 1 } ] } }

#include "engine/audio/synth.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace wj {

class sound_file_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The effects in `text`, which came from `path` (named in errors). Throws sound_file_error.
std::vector<sound_effect> parse_sound_effects(const std::string& text, const std::string& path);
/// Reads and parses the file at `path`.
std::vector<sound_effect> read_sound_effects(const std::string& path);

} // namespace wj
