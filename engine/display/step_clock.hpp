#pragma once
// The window's fixed-step clock: real time accumulates, and each draw runs as many simulation
// steps as it owes, so the game plays the same at any refresh rate.

#include <cstdint>

namespace wj {

class step_clock {
public:
    /// `max_steps` bounds the steps of one draw: after a stall the course jumps by at most that
    /// many steps instead of teleporting.
    step_clock(double dt, int max_steps);

    /// Starts counting from `now` (seconds); time before it is never owed. Used at the start and
    /// on resuming from a pause.
    void restart(double now);
    /// The steps owed at `now`, taken off the account.
    int due(double now);
    /// Steps dropped so far because a stall owed more than `max_steps`.
    std::int64_t dropped() const { return dropped_; }

private:
    double dt_;
    int max_steps_;
    double last_ = 0.0;
    double owed_ = 0.0;
    bool started_ = false;
    std::int64_t dropped_ = 0;
};

} // namespace wj
