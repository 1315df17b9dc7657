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
    // Each frame's sum gathers in its first channel, voice after voice in the voices' order (so
    // each sum is added up as it would be frame by frame), then is limited and copied across.
    for (std::size_t f = 0; f < frames; ++f) {
        out[f * width] = 0.0f;
    }
    for (voice& v : voices_) {
        if (!v.busy) {
            continue;
        }
        const std::size_t n = std::min(frames, v.clip.length - v.at);
        const float* from = v.clip.samples + v.at;
        for (std::size_t f = 0; f < n; ++f) {
            out[f * width] += from[f] * v.volume;
        }
        v.at += n;
        if (v.at == v.clip.length) {
            v.busy = false;
        }
    }
    for (std::size_t f = 0; f < frames; ++f) {
        const float s = soft_limit(out[f * width] * headroom);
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
