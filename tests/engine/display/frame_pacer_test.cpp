// The window's pacing on a simulated clock: however quick the frames, no more of them than the
// display refreshes; a late frame is followed by one at once, never by a burst.

#include "engine/display/frame_pacer.hpp"

#include <gtest/gtest.h>

namespace wj::testing {
namespace {

struct paced_case {
    const char* what;
    int hz;
    double work; // seconds each frame takes before its rest
};

class FramePacer : public ::testing::TestWithParam<paced_case> {};

TEST_P(FramePacer, PresentsNoMoreThanTheDisplayRefreshes) {
    const paced_case c = GetParam();
    frame_pacer pacer;
    const double period = refresh_period(c.hz);
    double now = 0.0;
    int frames = 0;
    while (now < 10.0) {
        now += c.work;
        ++frames;
        const double rest = pacer.rest_after(now, period);
        ASSERT_GE(rest, 0.0);
        now += rest;
    }
    const int rate = c.hz > 0 ? c.hz : 60;
    const double slowest = c.work > period ? 1.0 / c.work : rate;
    EXPECT_LE(frames, 10 * rate + 1) << c.what;
    // Quick frames are not slowed below the display's rate, nor slow ones further.
    EXPECT_GE(frames, static_cast<int>(10 * slowest) - 1) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Displays, FramePacer,
                         ::testing::Values(paced_case{"a software present at 60 Hz", 60, 0.0007},
                                           paced_case{"a display that gives no rate", 0, 0.0001},
                                           paced_case{"a 144 Hz display", 144, 0.002},
                                           paced_case{"frames slower than the display", 60, 0.025}));

TEST(FramePacerLate, AStallIsNotMadeUpWithABurst) {
    frame_pacer pacer;
    const double period = 1.0 / 60.0;
    EXPECT_NEAR(pacer.rest_after(0.001, period), period, 1e-12);
    // The second frame ends half a second late: the next starts at once...
    EXPECT_EQ(pacer.rest_after(0.5, period), 0.0);
    // ...and the one after that a full period later, not straight away to catch up.
    EXPECT_NEAR(pacer.rest_after(0.501, period), period - 0.001, 1e-9);
}

} // namespace
} // namespace wj::testing
