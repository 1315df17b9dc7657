/*
 * Renders effects to sample vectors and checks them by length, peak and pitch instead of against
 * stored audio. Pitch is measured by counting upward zero crossings, one per cycle of a periodic
 * wave. The shipped effects file is read for the general checks, while pitch, glide and placement
 * use tones built in the tests. The last test covers `soft_limit` on its own.
 */
#include "engine/audio/sound_file.hpp"
#include "engine/audio/synth.hpp"

#include "tests/engine/audio/assets_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace wj {
namespace {

constexpr int rate = 44100;

// Counts steps from a negative sample to one at or above zero within [from, to). A sample of
// exactly zero counts as the upper side, so -0.1, 0, 0.1 is one crossing, and flat silence gives
// none. `to` must not exceed the vector's size.
std::size_t rising_crossings(const std::vector<float>& s, std::size_t from, std::size_t to) {
    std::size_t n = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        n += (s[i - 1] < 0.0f && s[i] >= 0.0f) ? 1 : 0;
    }
    return n;
}

TEST(Synth, RendersEveryShippedEffectToItsLengthWithinFullScaleAndEndingSilent) {
    const auto effects = read_sound_effects(testing::sounds_file());
    for (const char* name : {"leap", "ring", "arrow_ring", "coin", "death", "level", "button", "advert"}) {
        SCOPED_TRACE(name);
        const auto it =
            std::find_if(effects.begin(), effects.end(), [&](const sound_effect& e) { return e.name == name; });
        ASSERT_NE(it, effects.end());
        double seconds = 0.0;
        for (const tone& t : it->tones) {
            // Tones may overlap, so the effect lasts until the latest tone end, not for the sum of
            // the durations.
            seconds = std::max(seconds, static_cast<double>(t.start) + t.duration);
        }
        const std::vector<float> clip = render_effect(*it, rate);
        EXPECT_NEAR(static_cast<double>(clip.size()), seconds * rate, 2.0);
        float peak = 0.0f;
        for (float s : clip) {
            peak = std::max(peak, std::abs(s));
        }
        EXPECT_LT(peak, 1.0f);
        EXPECT_GT(peak, 0.05f) << "audible";
        EXPECT_EQ(clip.back(), 0.0f);
        // The last millisecond fades out rather than stopping on a click.
        for (std::size_t i = clip.size() - rate / 1000; i < clip.size(); ++i) {
            // `rate / 1000` is an integer division, so this covers the last 44 samples.
            EXPECT_LT(std::abs(clip[i]), 0.05f) << "sample " << i;
        }
    }
}

TEST(Synth, PlaysEachPeriodicWaveAtItsPitch) {
    // Noise is left out, having no regular cycle to count. At 44100 samples a second, 441 Hz gives
    // a cycle of exactly 100 samples.
    for (wave_kind wave : {wave_kind::sine, wave_kind::square, wave_kind::triangle}) {
        SCOPED_TRACE(static_cast<int>(wave));
        sound_effect e{"a", {tone{wave, 441.0f, 441.0f, 0.0f, 1.0f, 0.01f, 0.0f, 1.0f, 0.01f, 0.5f}}, 1.0f};
        const auto clip = render_effect(e, rate);
        // 441 cycles in a second, give or take the one cut by the fades.
        EXPECT_NEAR(static_cast<double>(rising_crossings(clip, 0, clip.size())), 441.0, 1.0);
    }
}

TEST(Synth, GlidesFromOnePitchToTheOther) {
    sound_effect e{"sweep", {tone{wave_kind::sine, 200.0f, 800.0f, 0.0f, 1.0f, 0.01f, 0.0f, 1.0f, 0.01f, 0.5f}}, 1.0f};
    const auto clip = render_effect(e, rate);
    const std::size_t tenth = clip.size() / 10;
    const auto first = rising_crossings(clip, 0, tenth);
    const auto last = rising_crossings(clip, clip.size() - tenth, clip.size());
    // Cycles in a span of an even glide: the integral of 200 * 4^t.
    const auto cycles = [](double from, double to) {
        // The pitch rises by equal ratios, 200 * 4^t reaching 800 at t = 1. That makes about 21.5
        // cycles in the first tenth and 74.7 in the last, where a pitch rising linearly would give
        // about 77.
        return 200.0 * (std::pow(4.0, to) - std::pow(4.0, from)) / std::log(4.0);
    };
    EXPECT_NEAR(static_cast<double>(first), cycles(0.0, 0.1), 1.5);
    EXPECT_NEAR(static_cast<double>(last), cycles(0.9, 1.0), 1.5);
}

TEST(Synth, PlacesLaterTonesAfterTheirStart) {
    sound_effect e{"two notes",
                   {tone{wave_kind::sine, 500.0f, 500.0f, 0.0f, 0.1f, 0.001f, 0.0f, 1.0f, 0.01f, 1.0f},
                    tone{wave_kind::sine, 900.0f, 900.0f, 0.2f, 0.1f, 0.001f, 0.0f, 1.0f, 0.01f, 1.0f}},
                   1.0f};
    const auto clip = render_effect(e, rate);
    ASSERT_EQ(clip.size(), effect_length(e, rate));
    // Rounds instead of truncating, so a product a hair under a whole number does not lose a
    // sample. The notes meet the silence at samples 4410 and 8820, and the clip ends at 13230.
    const auto at = [](double seconds) { return static_cast<std::size_t>(std::lround(seconds * rate)); };
    EXPECT_EQ(clip.size(), at(0.3));
    // Silence between the notes.
    for (std::size_t i = at(0.1); i < at(0.2); ++i) {
        ASSERT_EQ(clip[i], 0.0f) << "sample " << i;
    }
    // 0.1 s at 900 Hz is 90 cycles; the bound of 80 leaves room for the fades yet is well above
    // the 50 that the first note's pitch would give.
    EXPECT_GT(rising_crossings(clip, at(0.2), clip.size()), 80u);
}

TEST(SoftLimit, LeavesQuietSamplesAloneAndBendsLoudOnesBelowFullScale) {
    struct row {
        float in;
        float low;
        float high;
    };
    // Up to 0.8 in size a sample must come back unchanged, on the negative side as well; beyond
    // that only a range is fixed, so the exact curve stays open.
    const row rows[] = {
        {0.0f, 0.0f, 0.0f},  {0.5f, 0.5f, 0.5f},    {-0.8f, -0.8f, -0.8f},
        {0.9f, 0.85f, 0.9f}, {2.0f, 0.98f, 0.999f}, {-50.0f, -0.999f, -0.98f},
    };
    for (const row& r : rows) {
        const float out = soft_limit(r.in);
        EXPECT_GE(out, r.low) << r.in;
        EXPECT_LE(out, r.high) << r.in;
    }
    float last = soft_limit(0.0f);
    for (float x = 0.01f; x < 4.0f; x += 0.01f) {
        const float out = soft_limit(x);
        // Equal neighbours are allowed, but a falling step would mean a louder input coming out
        // quieter.
        ASSERT_GE(out, last) << "rises at " << x;
        ASSERT_LT(out, 1.0f) << x;
        last = out;
    }
}

} // namespace
} // namespace wj
