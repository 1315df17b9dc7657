#include "app/balance/paired.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace wj::balance_parts {

namespace {

// A fixed generator and a draw of our own, so the intervals are the same on every machine.
class draws {
public:
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(gen_() % n); }
    bool coin() { return (gen_() >> 63) != 0; }

private:
    std::mt19937_64 gen_{0x5eed2025};
};

double percentile_of(std::vector<double>& v, double share) {
    std::sort(v.begin(), v.end());
    const double at = share * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(at));
    const auto hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

} // namespace

double summarise(std::vector<double> v, summary how) {
    if (v.empty()) {
        return 0.0;
    }
    if (how == summary::median) {
        const auto mid = v.begin() + static_cast<std::ptrdiff_t>((v.size() - 1) / 2);
        std::nth_element(v.begin(), mid, v.end());
        return *mid;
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
    std::vector<double> sa(n);
    std::vector<double> sb(n);
    std::vector<double> boot;
    boot.reserve(paired_rounds);
    for (int k = 0; k < paired_rounds; ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = d.below(n);
            sa[i] = a[j];
            sb[i] = b[j];
        }
        boot.push_back(summarise(sb, how) - summarise(sa, how));
    }
    r.ci_low = percentile_of(boot, 0.025);
    r.ci_high = percentile_of(boot, 0.975);
    // Under no effect a and b are exchangeable within each pair: swap them at random.
    int as_far = 1;
    for (int k = 0; k < paired_rounds; ++k) {
        for (std::size_t i = 0; i < n; ++i) {
            const bool swap = d.coin();
            sa[i] = swap ? b[i] : a[i];
            sb[i] = swap ? a[i] : b[i];
        }
        if (std::abs(summarise(sb, how) - summarise(sa, how)) >= std::abs(r.diff)) {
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
