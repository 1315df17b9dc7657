// --frame-stats in constant memory: its median and 99th percentile against the exact ones of
// every frame time kept and sorted.

#include "app/frame_stats.hpp"
#include "app/percentile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

TEST(FrameStats, PercentilesAreWithinOnePercentOfTheExactOnes) {
    std::mt19937 random(12);
    // Frames as a game has them: most near a typical time, a long tail of stalls, and a few
    // frames (the first, a scene load) hundreds of times longer; one set all alike.
    std::lognormal_distribution<double> typical(std::log(40e-6), 0.3);
    std::exponential_distribution<double> stall(1.0 / 2e-3);
    const struct {
        const char* name;
        int frames;
        std::function<double()> draw;
    } runs[] = {
        {"typical with stalls", 200000, [&] { return random() % 50 == 0 ? stall(random) : typical(random); }},
        {"a few long frames", 1000, [&] { return random() % 100 == 0 ? 0.5 : typical(random); }},
        {"all alike", 300, [] { return 16.7e-3; }},
        {"one frame", 1, [] { return 3e-3; }},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        wj::frame_stats stats;
        std::vector<double> all;
        for (int i = 0; i < run.frames; ++i) {
            all.push_back(run.draw());
            stats.add(all.back());
        }
        std::sort(all.begin(), all.end());
        EXPECT_EQ(stats.frames(), all.size());
        for (const double fraction : {0.5, 0.99, 1.0}) {
            const double exact = wj::nearest_rank(all, fraction);
            EXPECT_NEAR(stats.percentile(fraction), exact, exact * 0.01) << "at " << fraction;
        }
    }
    EXPECT_EQ(wj::frame_stats().percentile(0.5), 0.0);
}

} // namespace
