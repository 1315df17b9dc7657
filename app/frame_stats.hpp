#pragma once
// --frame-stats: the main thread's time in each frame, summed up at exit.

#include <cstdio>
#include <vector>

namespace wj {

class frame_stats {
public:
    /// One frame's main-thread time, in seconds.
    void add(double seconds) { times_.push_back(static_cast<float>(seconds)); }
    /// One line: the frames counted, and the median, 99th percentile and maximum of their time.
    /// `wall` (seconds, when above 0) adds how many frames that was a second.
    void report(std::FILE* out, double wall) const;
    /// The first frame has been drawn: its time since the process started is reported too.
    void first_drawn();

private:
    std::vector<float> times_;
    double first_drawn_ = -1.0;
};

} // namespace wj
