#pragma once
// The paired comparison of two sets of runs on the same seeds and skills: each metric's
// difference (b - a), a bootstrap interval over the pairs and a randomisation test that swaps a
// and b within pairs. Pure functions of the values, with a fixed seed: a report is reproducible.

#include <cstddef>
#include <vector>

namespace wj::balance_parts {

/// How a metric is taken from the values of one side.
enum class summary { mean, median };

struct paired_result {
    double a = 0.0;
    double b = 0.0;
    double diff = 0.0; // b - a
    double ci_low = 0.0;
    double ci_high = 0.0;
    double p = 1.0;
};

/// The number of bootstrap resamples and of randomisation swaps.
constexpr int paired_rounds = 1000;

/// `a[i]` and `b[i]` are the same seed and skill. 95 % percentile interval of `paired_rounds`
/// resamples of the pairs; two-sided p from `paired_rounds` random swaps within pairs (with
/// the observed one counted, so p is never 0). Equal sides give 0, [0, 0] and p = 1.
paired_result compare_paired(const std::vector<double>& a, const std::vector<double>& b, summary how);

/// The metric of one side alone with a 95 % bootstrap interval (for the sweep): {estimate, low, high}.
struct estimate {
    double value = 0.0;
    double low = 0.0;
    double high = 0.0;
};
estimate bootstrap_estimate(const std::vector<double>& v, summary how);

/// Mean or median (the lower middle for an even count, so that it is one of the values).
double summarise(std::vector<double> v, summary how);

} // namespace wj::balance_parts
