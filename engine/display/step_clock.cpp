/*
 * Banks elapsed seconds in a running balance and pays it out in whole steps, carrying the fraction
 * over to the next call.
 */
#include "engine/display/step_clock.hpp"

#include <algorithm>
#include <cmath>

namespace wj {

step_clock::step_clock(double dt, int max_steps)
    : dt_(dt > 0.0 ? dt : 1.0 / 60.0), max_steps_(std::max(max_steps, 1)) {}

void step_clock::restart(double now) {
    last_ = now;
    owed_ = 0.0;
    started_ = true;
}

int step_clock::due(double now) {
    if (!started_) {
        restart(now);
    }
    owed_ += std::max(now - last_, 0.0);
    last_ = now;
    // A tiny allowance keeps 1/144 s draws from losing a step to rounding.
    const double steps = std::floor(owed_ / dt_ + 1e-6);
    // Past the cap the whole balance goes, fraction included: with a cap of 5, 8.4 owed steps
    // return 5 and add 3 to the dropped count.
    if (steps > max_steps_) {
        dropped_ += static_cast<std::int64_t>(steps) - max_steps_;
        owed_ = 0.0;
        return max_steps_;
    }
    owed_ = std::max(owed_ - steps * dt_, 0.0);
    return static_cast<int>(steps);
}

} // namespace wj
