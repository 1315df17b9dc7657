#pragma once
// Whether the game stands still: running, paused (waiting for a tap), or counting down 3-2-1
// before play goes on. Counted in the session's steps, so a run that was paused replays exactly.

#include <string>

namespace wj {

class pause_gate {
public:
    enum class phase { running, paused, counting };

    /// True while the world must not be stepped.
    bool holds() const { return phase_ != phase::running; }

    /// Stops the game (from running, or again during the count). False if it stood already.
    bool pause() {
        if (phase_ == phase::paused) {
            return false;
        }
        phase_ = phase::paused;
        return true;
    }
    /// A tap or key while the game stands: the count starts. False if the count runs already.
    bool resume() {
        if (phase_ != phase::paused) {
            return false;
        }
        phase_ = phase::counting;
        left_ = count_seconds;
        return true;
    }
    /// One step of `dt` seconds while the game stands; true when the count is over and play goes
    /// on with the next step.
    bool advance(double dt) {
        if (phase_ != phase::counting) {
            return false;
        }
        left_ -= dt;
        if (left_ > 1e-9) {
            return false;
        }
        phase_ = phase::running;
        return true;
    }
    /// What the count shows now: "3", "2", "1"; empty unless counting.
    std::string count_text() const {
        if (phase_ != phase::counting) {
            return {};
        }
        const int whole = static_cast<int>(left_ + 0.999999);
        return std::to_string(whole < 1 ? 1 : whole);
    }

private:
    // The count back, in seconds of steps.
    static constexpr double count_seconds = 3.0;
    double left_ = 0.0;
    phase phase_ = phase::running;
};

} // namespace wj
