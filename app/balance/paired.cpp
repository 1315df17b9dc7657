#include "app/balance/paired.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace wj::balance_parts {

namespace {

// A fixed generator and a draw of our own (splitmix64: small and fast, and the same sequence
// everywhere), so the intervals are the same on every machine.
class draws {
public:
    // Multiply and shift rather than a division: the resamples draw millions of these. The top
    // 32 bits of a draw times n (a count of runs, far below 2^32).
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(((next_draw() >> 32) * n) >> 32); }
    // 64 coins from each draw.
    bool coin() {
        if (coins_left_ == 0) {
            coins_ = next_draw();
            coins_left_ = 64;
        }
        --coins_left_;
        const bool heads = (coins_ & 1u) != 0;
        coins_ >>= 1;
        return heads;
    }

private:
    std::uint64_t next_draw() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    std::uint64_t state_ = 0x5eed2025;
    std::uint64_t coins_ = 0;
    int coins_left_ = 0;
};

double percentile_of(std::vector<double>& v, double share) {
    std::sort(v.begin(), v.end());
    const double at = share * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(at));
    const auto hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

// The median of `v`, reordering it.
double median_in_place(std::vector<double>& v) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>((v.size() - 1) / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

} // namespace

double summarise(std::vector<double> v, summary how) {
    if (v.empty()) {
        return 0.0;
    }
    if (how == summary::median) {
        return median_in_place(v);
    }
    double sum = 0.0;
    for (double x : v) {
        sum += x;
    }
    return sum / static_cast<double>(v.size());
}

paired_result compare_paired(const std::vector<double>& a, const std::vector<double>& b, summary how) {
    paired_result r;
    const std::size_t n = std::min(a.size(), b.size());
    if (n == 0) {
        return r;
    }
    r.a = summarise(a, how);
    r.b = summarise(b, how);
    r.diff = r.b - r.a;
    draws d;
    // A mean's difference is the mean of the pairs' differences: no copies of the sides needed.
    std::vector<double> step(n);
    for (std::size_t i = 0; i < n; ++i) {
        step[i] = b[i] - a[i];
    }
    const double count = static_cast<double>(n);
    std::vector<double> sa(n);
    std::vector<double> sb(n);
    std::vector<double> boot;
    boot.reserve(paired_rounds);
    for (int k = 0; k < paired_rounds; ++k) {
        if (how == summary::mean) {
            double sum = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                sum += step[d.below(n)];
            }
            boot.push_back(sum / count);
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = d.below(n);
            sa[i] = a[j];
            sb[i] = b[j];
        }
        boot.push_back(median_in_place(sb) - median_in_place(sa));
    }
    r.ci_low = percentile_of(boot, 0.025);
    r.ci_high = percentile_of(boot, 0.975);
    // Under no effect a and b are exchangeable within each pair: swap them at random.
    const double observed = how == summary::mean ? std::abs(summarise(step, how)) : std::abs(r.diff);
    int as_far = 1;
    for (int k = 0; k < paired_rounds; ++k) {
        double swapped = 0.0;
        if (how == summary::mean) {
            for (std::size_t i = 0; i < n; ++i) {
                swapped += d.coin() ? -step[i] : step[i];
            }
            swapped /= count;
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const bool swap = d.coin();
                sa[i] = swap ? b[i] : a[i];
                sb[i] = swap ? a[i] : b[i];
            }
            swapped = median_in_place(sb) - median_in_place(sa);
        }
        if (std::abs(swapped) >= observed) {
            ++as_far;
        }
    }
    r.p = static_cast<double>(as_far) / static_cast<double>(paired_rounds + 1);
    return r;
}

estimate bootstrap_estimate(const std::vector<double>& v, summary how) {
    estimate e;
    if (v.empty()) {
        return e;
    }
    e.value = summarise(v, how);
    draws d;
    std::vector<double> s(v.size());
    std::vector<double> boot;
    boot.reserve(paired_rounds);
    for (int k = 0; k < paired_rounds; ++k) {
        for (double& x : s) {
            x = v[d.below(v.size())];
        }
        boot.push_back(summarise(s, how));
    }
    e.low = percentile_of(boot, 0.025);
    e.high = percentile_of(boot, 0.975);
    return e;
}

} // namespace wj::balance_parts
