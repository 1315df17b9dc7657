#include "engine/audio/mixer.hpp"

#include "engine/audio/synth.hpp"

#include <algorithm>

namespace wj {

void mixer::start(clip_view clip, float volume) {
    if (!clip.samples || clip.length == 0) {
        return;
    }
    voice* chosen = nullptr;
    for (voice& v : voices_) {
        if (!v.busy) {
            chosen = &v;
            break;
        }
        if (!chosen || v.clip.length - v.at < chosen->clip.length - chosen->at) {
            chosen = &v;
        }
    }
    *chosen = voice{clip, 0, std::clamp(volume, 0.0f, 1.0f), true};
}

void mixer::mix(float* out, std::size_t frames, int channels) {
    const std::size_t width = channels > 0 ? static_cast<std::size_t>(channels) : 1;
    if (playing() == 0) {
        // Most buffers between effects: the limited sum of no voice is 0 in every sample.
        std::fill(out, out + frames * width, 0.0f);
        return;
    }
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (voice& v : voices_) {
            if (!v.busy) {
                continue;
            }
            sum += v.clip.samples[v.at] * v.volume;
            if (++v.at == v.clip.length) {
                v.busy = false;
            }
        }
        const float s = soft_limit(sum * headroom);
        for (std::size_t c = 0; c < width; ++c) {
            out[f * width + c] = s;
        }
    }
}

std::size_t mixer::playing() const {
    return static_cast<std::size_t>(
        std::count_if(voices_.begin(), voices_.end(), [](const voice& v) { return v.busy; }));
}

} // namespace wj
