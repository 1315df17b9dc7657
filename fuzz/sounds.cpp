// Feeds arbitrary bytes to the reader of the sound effects file, then renders every effect it
// accepts at the device's rate, as the game does at start-up.

#include "engine/audio/sound_device.hpp"
#include "engine/audio/sound_file.hpp"
#include "fuzz/scratch.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = wj::fuzz::write_scratch("sounds.json", wj::fuzz::as_text(data, size));
    std::vector<wj::sound_effect> effects;
    try {
        effects = wj::read_sound_effects(path);
    } catch (const wj::sound_file_error&) {
        return 0;
    }
    for (const auto& effect : effects) {
        for (const float s : wj::render_effect(effect, wj::sound_device::sample_rate)) {
            // The limiter keeps every sample a number within full scale.
            if (!(std::abs(s) <= 1.0f)) {
                std::abort();
            }
        }
    }
    return 0;
}
