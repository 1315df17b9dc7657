#pragma once
// The nearest-rank percentile, shared by --frame-stats and the balance report.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace wj {

/// The value at `fraction` (0 to 1) of `sorted`, by nearest rank; 0 for no values.
template <class T> double nearest_rank(const std::vector<T>& sorted, double fraction) {
    if (sorted.empty()) {
        return 0.0;
    }
    const double rank = std::ceil(fraction * static_cast<double>(sorted.size()));
    const std::size_t i = static_cast<std::size_t>(std::max(rank, 1.0)) - 1;
    return static_cast<double>(sorted[std::min(i, sorted.size() - 1)]);
}

} // namespace wj
