// The comparison's statistics on small fixed data: an exact zero for equal sides, the interval
// and the p-value of a clear shift, and no effect where the sides only trade places.

#include "app/balance/paired.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using wj::balance_parts::compare_paired;
using wj::balance_parts::summary;

TEST(Paired, EqualSidesDifferByExactlyNothing) {
    const std::vector<double> a = {3, 0, 17, 4, 4, 9, 1};
    for (summary how : {summary::mean, summary::median}) {
        const auto r = compare_paired(a, a, how);
        EXPECT_EQ(r.diff, 0.0);
        EXPECT_EQ(r.ci_low, 0.0);
        EXPECT_EQ(r.ci_high, 0.0);
        EXPECT_EQ(r.p, 1.0);
    }
}

TEST(Paired, AClearShiftHasItsSizeAnIntervalWithoutZeroAndASmallP) {
    const std::vector<double> a = {1, 5, 2, 8, 3, 9, 4, 7, 6, 10};
    std::vector<double> b;
    for (double x : a) {
        b.push_back(x + 2.0);
    }
    const auto mean = compare_paired(a, b, summary::mean);
    EXPECT_DOUBLE_EQ(mean.a, 5.5);
    EXPECT_DOUBLE_EQ(mean.diff, 2.0);
    // Every resample of the pairs moves by the same 2.
    EXPECT_DOUBLE_EQ(mean.ci_low, 2.0);
    EXPECT_DOUBLE_EQ(mean.ci_high, 2.0);
    // Only the two swaps that keep every pair on one side reach |2|: p near 2 / 1024.
    EXPECT_LT(mean.p, 0.02);
    const auto median = compare_paired(a, b, summary::median);
    EXPECT_EQ(median.a, 5.0); // the lower middle of ten values
    EXPECT_EQ(median.diff, 2.0);
}

TEST(Paired, SidesThatOnlyTradePlacesShowNoEffect) {
    const std::vector<double> a = {1, 4, 3, 6, 5, 8, 7, 10};
    const std::vector<double> b = {2, 3, 4, 5, 6, 7, 8, 9};
    const auto r = compare_paired(a, b, summary::mean);
    EXPECT_EQ(r.diff, 0.0);
    EXPECT_LT(r.ci_low, 0.0);
    EXPECT_GT(r.ci_high, 0.0);
    EXPECT_GT(r.p, 0.5);
}

TEST(Paired, TheSweepsEstimateHoldsItsValueInItsInterval) {
    const auto e = wj::balance_parts::bootstrap_estimate({2, 4, 4, 5, 7, 9}, summary::mean);
    EXPECT_DOUBLE_EQ(e.value, 31.0 / 6.0);
    EXPECT_LT(e.low, e.value);
    EXPECT_GT(e.high, e.value);
    EXPECT_GE(e.low, 2.0);
    EXPECT_LE(e.high, 9.0);
}

} // namespace
