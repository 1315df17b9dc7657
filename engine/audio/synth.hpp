#pragma once
// The synthesiser: each sound effect is a few tones (an oscillator gliding from one pitch to
// another under an attack-decay-sustain-release envelope), rendered once at start-up into a clip
// of mono float samples that the mixer plays back.

#include <cstddef>
#include <string>
#include <vector>

namespace wj {

enum class wave_kind : unsigned char { sine, square, triangle, noise };

struct tone {
    wave_kind wave = wave_kind::sine;
    /// Pitch at the start and at the end, in Hz; the glide is even in musical steps. For noise
    /// it is the cut-off of the filter that softens it, so a falling one sounds like a whoosh.
    float from_hz = 440.0f;
    float to_hz = 440.0f;
    /// When the tone begins within the effect, and how long it lasts, in seconds.
    float start = 0.0f;
    float duration = 0.1f;
    /// Envelope: rise to full in `attack`, fall to `sustain` (0 to 1) in `decay`, hold, then
    /// fade to silence over the last `release` seconds.
    float attack = 0.005f;
    float decay = 0.0f;
    float sustain = 1.0f;
    float release = 0.05f;
    float volume = 1.0f;
};

struct sound_effect {
    std::string name;
    std::vector<tone> tones;
    float volume = 1.0f;
};

/// Samples the effect lasts at `sample_rate`: up to the end of its last tone.
std::size_t effect_length(const sound_effect& effect, int sample_rate);

/// The effect as mono samples, softly limited below full scale; the last sample is silent.
std::vector<float> render_effect(const sound_effect& effect, int sample_rate);

/// Passes quiet signals unchanged and bends loud ones smoothly towards, never past, full scale.
float soft_limit(float x);

} // namespace wj
