#include "app/frame_stats.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

namespace wj {

namespace {
// Set before main() runs: the launch, less the program's loading (the exec's time is the launcher's
// to keep: the first frame's steady-clock reading is reported for it).
const auto launched = std::chrono::steady_clock::now();

// Bin 0 holds every time up to `floor_seconds`; bin i above it [floor * step^(i-1), floor * step^i),
// up to 1000 s, and the last bin anything longer. The middle of a bin is within sqrt(step) - 1,
// a quarter of a percent, of every time in it.
constexpr double floor_seconds = 1e-7;
constexpr double step = 1.005;
const double log_step = std::log(step);
const std::size_t bin_count = static_cast<std::size_t>(std::ceil(std::log(1e3 / floor_seconds) / log_step)) + 2;

std::size_t bin_of(double seconds) {
    if (!(seconds > floor_seconds)) {
        return 0;
    }
    const double i = std::floor(std::log(seconds / floor_seconds) / log_step) + 1.0;
    return std::min(static_cast<std::size_t>(i), bin_count - 1);
}

} // namespace

frame_stats::frame_stats() : counts_(bin_count, 0) {}

void frame_stats::add(double seconds) {
    if (frames_ == 0 || seconds < shortest_) {
        shortest_ = seconds;
    }
    if (frames_ == 0 || seconds > longest_) {
        longest_ = seconds;
        longest_frame_ = frames_;
    }
    ++counts_[bin_of(seconds)];
    ++frames_;
}

double frame_stats::percentile(double fraction) const {
    if (frames_ == 0) {
        return 0.0;
    }
    const double rank = std::ceil(fraction * static_cast<double>(frames_));
    const auto wanted = static_cast<std::uint64_t>(std::max(rank, 1.0));
    std::uint64_t seen = 0;
    std::size_t bin = 0;
    for (; bin + 1 < counts_.size(); ++bin) {
        seen += counts_[bin];
        if (seen >= wanted) {
            break;
        }
    }
    const double middle = bin == 0 ? shortest_ : floor_seconds * std::pow(step, static_cast<double>(bin) - 0.5);
    return std::clamp(middle, shortest_, longest_);
}

void frame_stats::first_drawn() {
    if (first_drawn_ < 0.0) {
        const auto now = std::chrono::steady_clock::now();
        first_drawn_ = std::chrono::duration<double>(now - launched).count();
        first_drawn_clock_ = std::chrono::duration<double>(now.time_since_epoch()).count();
    }
}

void frame_stats::report(std::FILE* out, double wall) const {
    if (frames_ == 0) {
        std::fprintf(out, "frame-stats: no frames\n");
        return;
    }
    std::fprintf(out, "frame-stats: %llu frames", static_cast<unsigned long long>(frames_));
    if (wall > 0.0) {
        std::fprintf(out, " in %.3f s (%.1f a second)", wall, static_cast<double>(frames_) / wall);
    }
    std::fprintf(out, "; main thread a frame: median %.4f ms, 99th percentile %.4f ms, max %.4f ms (frame %llu)\n",
                 percentile(0.5) * 1e3, percentile(0.99) * 1e3, longest_ * 1e3,
                 static_cast<unsigned long long>(longest_frame_));
    if (first_drawn_ >= 0.0) {
        std::fprintf(
            out, "frame-stats: first frame drawn %.1f ms after the program's start, at %.6f s on the steady clock\n",
            first_drawn_ * 1e3, first_drawn_clock_);
    }
}

} // namespace wj
