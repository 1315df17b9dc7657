/*
 * Drives the mixer directly, with no audio device: clips are started at chosen volumes, buffers of
 * chosen sizes are mixed, and the output is compared with sums worked out by hand or by a small
 * model. A started clip carries its position from one mix call to the next, so the order and size
 * of the calls decide which sample lands where. Expected values go through the same two steps as
 * the mix: the voices' sum is scaled by `mixer::headroom`, then bent by `soft_limit`.
 */
#include "engine/audio/mixer.hpp"
#include "engine/audio/synth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace wj {
namespace {

// Built from the vector's own pointer and size, so the tests keep each vector alive and unresized
// until their last mix.
clip_view view(const std::vector<float>& samples) {
    return {samples.data(), samples.size()};
}

TEST(Mixer, SumsOverlappingEffectsAndRetiresEachWhenItEnds) {
    const std::vector<float> long_clip(100, 0.5f);
    const std::vector<float> short_clip(30, 0.25f);
    mixer m;
    m.start(view(long_clip), 1.0f);
    // The -9 fill is a value no mix produces, so a sample left unwritten, or added to instead of
    // overwritten, shows up in the comparisons.
    std::vector<float> out(20, -9.0f);
    m.mix(out.data(), out.size(), 1);
    EXPECT_FLOAT_EQ(out[0], soft_limit(0.5f * mixer::headroom));

    // The second effect starts 20 samples into the first; at half volume it adds 0.125.
    m.start(view(short_clip), 0.5f);
    EXPECT_EQ(m.playing(), 2u);
    out.assign(40, -9.0f);
    m.mix(out.data(), out.size(), 1);
    // 0.5 * 1.0 from the long clip plus 0.25 * 0.5 from the short one makes 0.625. The short
    // clip's 30 samples end at out[29], so out[30] is back to the long clip alone.
    EXPECT_FLOAT_EQ(out[0], soft_limit(0.625f * mixer::headroom));
    EXPECT_FLOAT_EQ(out[29], soft_limit(0.625f * mixer::headroom));
    EXPECT_FLOAT_EQ(out[30], soft_limit(0.5f * mixer::headroom));
    EXPECT_EQ(m.playing(), 1u);

    // The long clip has played 20 + 40 of its 100 samples, so its last one lands at out[39] and
    // the remaining 20 must be silent.
    out.assign(60, -9.0f);
    m.mix(out.data(), out.size(), 1);
    EXPECT_FLOAT_EQ(out[39], soft_limit(0.5f * mixer::headroom));
    EXPECT_FLOAT_EQ(out[40], 0.0f);
    EXPECT_FLOAT_EQ(out[59], 0.0f);
    EXPECT_EQ(m.playing(), 0u);
}

TEST(Mixer, WritesSilenceOverTheWholeBufferWhenNoVoicePlays) {
    mixer m;
    std::vector<float> out(2 * 16, -9.0f);
    m.mix(out.data(), 16, 2);
    for (const float s : out) {
        EXPECT_EQ(s, 0.0f);
    }
    // And again once the last effect has ended within a buffer.
    const std::vector<float> clip(5, 0.5f);
    m.start(view(clip), 1.0f);
    out.assign(2 * 16, -9.0f);
    m.mix(out.data(), 16, 2);
    // The previous mix already left zeros behind the 5-sample clip; filling the buffer again makes
    // this check prove that the mixer writes the silence itself.
    out.assign(2 * 16, -9.0f);
    m.mix(out.data(), 16, 2);
    for (const float s : out) {
        EXPECT_EQ(s, 0.0f);
    }
}

TEST(Mixer, WritesTheSameSampleToEveryChannel) {
    const std::vector<float> clip{0.1f, 0.2f, 0.3f};
    mixer m;
    m.start(view(clip), 1.0f);
    std::vector<float> out(8, -9.0f);
    m.mix(out.data(), 4, 2);
    // Channels are interleaved: frame f occupies out[2 * f] and out[2 * f + 1]. The clip has three
    // samples, so the fourth frame is silent.
    for (std::size_t f = 0; f < 4; ++f) {
        const float expected = f < 3 ? soft_limit(clip[f] * mixer::headroom) : 0.0f;
        EXPECT_FLOAT_EQ(out[2 * f], expected) << f;
        EXPECT_FLOAT_EQ(out[2 * f + 1], expected) << f;
    }
}

TEST(Mixer, StaysBelowFullScaleWhenEveryVoicePlaysAtFullLevel) {
    const std::vector<float> loud(50, 0.99f);
    mixer m;
    for (std::size_t i = 0; i < mixer::voice_count; ++i) {
        m.start(view(loud), 1.0f);
    }
    std::vector<float> out(50);
    m.mix(out.data(), out.size(), 1);
    for (float s : out) {
        ASSERT_LT(s, 1.0f);
        // The lower bound matters too: a mixer that dropped voices or turned everything down could
        // stay below 1 but would fail here.
        ASSERT_GT(s, 0.9f);
    }
}

TEST(Mixer, GivesTheVoiceNearestItsEndToANewEffectWhenAllAreBusy) {
    // Voice i plays a clip of 10 + i samples at level 0.01.
    std::vector<std::vector<float>> clips;
    for (std::size_t i = 0; i < mixer::voice_count; ++i) {
        clips.emplace_back(10 + i, 0.01f);
    }
    const std::vector<float> newcomer(40, 0.2f);
    mixer m;
    for (const auto& c : clips) {
        m.start(view(c), 1.0f);
    }
    m.start(view(newcomer), 1.0f);
    EXPECT_EQ(m.playing(), mixer::voice_count);
    std::vector<float> out(40);
    m.mix(out.data(), out.size(), 1);
    // The 10-sample clip gave way: at sample 10 all eleven others still play, and at sample 20
    // the longest one (21 samples) still plays beside the newcomer.
    const float others = 0.01f * static_cast<float>(mixer::voice_count - 1);
    // Had a different voice given way, these sums would differ: dropping the 21-sample clip, for
    // instance, would leave the newcomer alone at sample 20.
    EXPECT_FLOAT_EQ(out[10], soft_limit((0.2f + others) * mixer::headroom));
    EXPECT_FLOAT_EQ(out[20], soft_limit((0.2f + 0.01f) * mixer::headroom));
    EXPECT_FLOAT_EQ(out[21], soft_limit(0.2f * mixer::headroom));
}

// Uneven clips at uneven volumes, started between buffers of uneven sizes: every sample is the
// limited sum of the voices' samples added in the voices' order, bit for bit, on both channels.
TEST(Mixer, MixesEachFrameAsTheSumOfItsVoicesInOrder) {
    std::vector<std::vector<float>> clips;
    for (std::size_t i = 0; i < 5; ++i) {
        std::vector<float> c(37 + 23 * i);
        for (std::size_t k = 0; k < c.size(); ++k) {
            c[k] = 0.9f * std::sin(0.37f * static_cast<float>(k * (i + 1)) + 0.1f * static_cast<float>(i));
        }
        clips.push_back(std::move(c));
    }
    const float volumes[] = {1.0f, 0.7f, 0.33f, 0.91f, 0.5f};
    struct playing_clip {
        std::size_t clip;
        std::size_t at;
    };
    // A model of the mixer's voices, kept in slot order. Float addition depends on its order, so
    // the exact comparison below holds only if the model reuses slots as the mixer does.
    std::vector<playing_clip> expected_voices;
    mixer m;
    std::size_t started = 0;
    for (const std::size_t frames : {3u, 64u, 1u, 17u, 128u, 40u, 200u}) {
        if (started < clips.size()) {
            m.start(view(clips[started]), volumes[started]);
            // Into the first free voice, as the mixer picks.
            const auto free = std::find_if(expected_voices.begin(), expected_voices.end(),
                                           [&](const playing_clip& v) { return v.at == clips[v.clip].size(); });
            if (free == expected_voices.end()) {
                expected_voices.push_back({started, 0});
            } else {
                *free = {started, 0};
            }
            ++started;
        }
        std::vector<float> out(2 * frames, -9.0f);
        m.mix(out.data(), frames, 2);
        for (std::size_t f = 0; f < frames; ++f) {
            float sum = 0.0f;
            for (playing_clip& v : expected_voices) {
                if (v.at < clips[v.clip].size()) {
                    // Advancing the position here carries it across buffers: clip 4 plays 128
                    // samples in the 128-frame buffer and its last one at the start of the next.
                    sum += clips[v.clip][v.at++] * volumes[v.clip];
                }
            }
            const float expected = soft_limit(sum * mixer::headroom);
            ASSERT_EQ(out[2 * f], expected) << "buffer of " << frames << ", frame " << f;
            ASSERT_EQ(out[2 * f + 1], expected) << "buffer of " << frames << ", frame " << f;
        }
    }
}

} // namespace
} // namespace wj
