#include "app/frame_stats.hpp"

#include "app/percentile.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

namespace wj {

namespace {
// Set before main() runs: the launch, less the program's loading.
const auto launched = std::chrono::steady_clock::now();

} // namespace

void frame_stats::first_drawn() {
    if (first_drawn_ < 0.0) {
        first_drawn_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
    }
}

void frame_stats::report(std::FILE* out, double wall) const {
    if (times_.empty()) {
        std::fprintf(out, "frame-stats: no frames\n");
        return;
    }
    std::vector<float> sorted = times_;
    std::sort(sorted.begin(), sorted.end());
    const auto worst = static_cast<std::size_t>(std::max_element(times_.begin(), times_.end()) - times_.begin());
    std::fprintf(out, "frame-stats: %zu frames", sorted.size());
    if (wall > 0.0) {
        std::fprintf(out, " in %.3f s (%.1f a second)", wall, static_cast<double>(sorted.size()) / wall);
    }
    std::fprintf(out, "; main thread a frame: median %.4f ms, 99th percentile %.4f ms, max %.4f ms (frame %zu)\n",
                 nearest_rank(sorted, 0.5) * 1e3, nearest_rank(sorted, 0.99) * 1e3,
                 static_cast<double>(sorted.back()) * 1e3, worst);
    if (first_drawn_ >= 0.0) {
        std::fprintf(out, "frame-stats: first frame drawn %.1f ms after launch\n", first_drawn_ * 1e3);
    }
}

} // namespace wj
