#include "engine/display/frame_pacer.hpp"

namespace wj {

double frame_pacer::rest_after(double now, double period) {
    next_ = started_ ? next_ + period : now + period;
    started_ = true;
    if (next_ < now) {
        // Late (a stall, or a present that waited for the screen): the next frame starts at once,
        // and the one after a full period later.
        next_ = now;
    }
    return next_ - now;
}

double refresh_period(int hz) {
    return hz > 0 ? 1.0 / static_cast<double>(hz) : 1.0 / 60.0;
}

} // namespace wj
