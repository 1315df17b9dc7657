#pragma once
// --frame-stats: the main thread's time in each frame, summed up at exit. The times are counted
// in a fixed histogram of narrow bins on a logarithmic scale, so a run of any length takes the
// same few kilobytes, and a percentile read from it is within a quarter of a percent of the
// exact one.

#include <cstdint>
#include <cstdio>
#include <vector>

namespace wj {

class frame_stats {
public:
    frame_stats();
    /// One frame's main-thread time, in seconds.
    void add(double seconds);
    /// One line: the frames counted, and the median, 99th percentile and maximum of their time.
    /// `wall` (seconds, when above 0) adds how many frames that was a second.
    void report(std::FILE* out, double wall) const;
    /// The first frame has been drawn: its time since the program's start (its libraries loaded)
    /// is reported too, with the steady clock's reading then, so that whoever launched the
    /// program can count from the exec.
    void first_drawn();

    std::uint64_t frames() const { return frames_; }
    /// The time at `fraction` (0 to 1) of the frames by nearest rank, in seconds: the middle of
    /// its bin, kept within the shortest and the longest frame; 0 for no frames.
    double percentile(double fraction) const;

private:
    std::vector<std::uint64_t> counts_;
    std::uint64_t frames_ = 0;
    double shortest_ = 0.0;
    double longest_ = 0.0;
    std::uint64_t longest_frame_ = 0;
    double first_drawn_ = -1.0;
    double first_drawn_clock_ = 0.0;
};

} // namespace wj
