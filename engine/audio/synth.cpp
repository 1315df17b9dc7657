#include "engine/audio/synth.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace wj {

namespace {
constexpr double two_pi = 6.283185307179586;
// Below this the limiter leaves the signal alone.
constexpr float limit_knee = 0.8f;

std::size_t samples_for(float seconds, int sample_rate) {
    return static_cast<std::size_t>(std::lround(static_cast<double>(seconds) * sample_rate));
}

// Gain at sample `i` of a tone `n` samples long; it reaches exactly zero on the last sample so
// that no clip ends in a click.
float envelope(const tone& t, std::size_t i, std::size_t n, int sample_rate) {
    const double rate = sample_rate;
    const double at = static_cast<double>(i) / rate;
    const double end = static_cast<double>(n - 1) / rate;
    double gain = 1.0;
    if (t.attack > 0.0f && at < t.attack) {
        gain = at / t.attack;
    } else if (t.decay > 0.0f && at < t.attack + t.decay) {
        gain = 1.0 - (1.0 - t.sustain) * (at - t.attack) / t.decay;
    } else {
        gain = t.sustain;
    }
    const double left = end - at;
    if (left <= 0.0) {
        return 0.0f;
    }
    if (t.release > 0.0f && left < t.release) {
        gain *= left / t.release;
    }
    return static_cast<float>(gain);
}

// Adds one tone into `out` from sample `first`.
void render_tone(const tone& t, std::vector<float>& out, float effect_volume, int sample_rate) {
    const std::size_t first = samples_for(t.start, sample_rate);
    const std::size_t n = samples_for(t.duration, sample_rate);
    if (n < 2) {
        return;
    }
    const double ratio = static_cast<double>(t.to_hz) / t.from_hz;
    const double gain = static_cast<double>(t.volume) * effect_volume;
    double phase = 0.0; // in cycles
    double filtered = 0.0;
    // A fixed seed: the same effect sounds the same every time the game starts.
    std::uint32_t noise_state = 0x9e3779b9u;
    for (std::size_t i = 0; i < n; ++i) {
        const double progress = static_cast<double>(i) / static_cast<double>(n - 1);
        const double hz = t.from_hz * std::pow(ratio, progress);
        double v = 0.0;
        switch (t.wave) {
        case wave_kind::sine:
            v = std::sin(two_pi * phase);
            break;
        case wave_kind::square:
            // Half level: a full square is far louder than a sine of the same peak.
            v = (phase < 0.5 ? 0.5 : -0.5);
            break;
        case wave_kind::triangle:
            v = 4.0 * std::abs(phase - 0.5) - 1.0;
            break;
        case wave_kind::noise: {
            noise_state = noise_state * 1664525u + 1013904223u;
            const double white = static_cast<double>(noise_state >> 8) / 8388608.0 - 1.0;
            // One-pole low-pass at the tone's pitch.
            const double k = 1.0 - std::exp(-two_pi * hz / sample_rate);
            filtered += k * (white - filtered);
            v = filtered;
            break;
        }
        }
        phase += hz / sample_rate;
        phase -= std::floor(phase);
        out[first + i] += static_cast<float>(v * gain) * envelope(t, i, n, sample_rate);
    }
}
} // namespace

std::size_t effect_length(const sound_effect& effect, int sample_rate) {
    std::size_t length = 0;
    for (const tone& t : effect.tones) {
        length = std::max(length, samples_for(t.start, sample_rate) + samples_for(t.duration, sample_rate));
    }
    return length;
}

std::vector<float> render_effect(const sound_effect& effect, int sample_rate) {
    std::vector<float> out(effect_length(effect, sample_rate), 0.0f);
    for (const tone& t : effect.tones) {
        render_tone(t, out, effect.volume, sample_rate);
    }
    for (float& s : out) {
        s = soft_limit(s);
    }
    return out;
}

float soft_limit(float x) {
    const float size = std::abs(x);
    if (size <= limit_knee) {
        return x;
    }
    const float room = 1.0f - limit_knee;
    const float bent = limit_knee + room * std::tanh((size - limit_knee) / room);
    // tanh rounds to 1 for large inputs in single precision; stay strictly inside full scale.
    const float capped = std::min(bent, 0.999f);
    return x < 0.0f ? -capped : capped;
}

} // namespace wj
