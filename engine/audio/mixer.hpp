#pragma once
// The mixer: a fixed set of voices, each playing one rendered clip, summed with headroom and a
// soft limiter. The voices are made once; starting and mixing only copy a pointer and a few
// numbers, so the sound device's callback never allocates.

#include <array>
#include <cstddef>

namespace wj {

/// A clip the mixer may play: samples owned elsewhere that outlive every voice playing them.
struct clip_view {
    const float* samples = nullptr;
    std::size_t length = 0;
};

class mixer {
public:
    static constexpr std::size_t voice_count = 12;
    /// Gain on the sum: a few effects at once stay clear of the limiter.
    static constexpr float headroom = 0.6f;

    /// Starts the clip at `volume`. With every voice busy, the one nearest its end gives way.
    void start(clip_view clip, float volume);
    /// Writes `frames` frames of `channels` interleaved samples (the same on every channel)
    /// and advances the voices; finished ones are retired.
    void mix(float* out, std::size_t frames, int channels);
    std::size_t playing() const;

private:
    struct voice {
        clip_view clip;
        std::size_t at = 0;
        float volume = 0.0f;
        bool busy = false;
    };
    std::array<voice, voice_count> voices_{};
};

} // namespace wj
