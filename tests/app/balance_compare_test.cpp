// The designer's comparisons through the command line: a value compared with itself changes
// nothing, a doubled wait between rings shows as a clear difference, a sweep plays each value,
// and a run that ends in the frame a new-level line appears keeps the level it was playing.

#include "tests/app/csv_line.hpp"
#include "tests/support/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name) {
    return wj::testing::scratch_file("balance-compare", name);
}

int walljump(const std::string& args) {
    return std::system((wj::testing::game_binary() + " " + args + " >/dev/null 2>&1").c_str());
}

using wj::testing::csv_fields;

// compare.csv by metric: a, b, diff, ci_low, ci_high, p.
std::map<std::string, std::vector<double>> read_compare(const fs::path& report) {
    std::ifstream in(report / "compare.csv");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "metric,a,b,diff,ci_low,ci_high,p");
    std::map<std::string, std::vector<double>> out;
    while (std::getline(in, line)) {
        const auto f = csv_fields(line);
        for (std::size_t i = 1; i < f.size(); ++i) {
            out[f[0]].push_back(std::stod(f[i]));
        }
    }
    return out;
}

TEST(BalanceCompare, AValueComparedWithItselfDiffersByExactlyNothing) {
    const fs::path report = scratch("same");
    fs::remove_all(report);
    ASSERT_EQ(
        walljump("--balance 10 --bot-skill 0.5,1 --jobs 4 --compare shortest_wait=0.8 --report " + report.string()), 0);
    const auto m = read_compare(report);
    for (const char* name :
         {"median_score", "mean_score", "mean_coins", "mean_duration", "mean_level", "share_past_30s", "share_past_60s",
          "rings_per_minute", "share_border", "share_missed_ring", "share_time_up"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(m.count(name), 1u);
        const auto& v = m.at(name);
        EXPECT_EQ(v[0], v[1]);
        EXPECT_EQ(v[2], 0.0);
        EXPECT_EQ(v[3], 0.0);
        EXPECT_EQ(v[4], 0.0);
        EXPECT_EQ(v[5], 1.0);
    }
}

TEST(BalanceCompare, ADoubledWaitBetweenRingsIsAClearDifference) {
    const fs::path report = scratch("doubled");
    fs::remove_all(report);
    ASSERT_EQ(walljump("--balance 40 --bot-skill 0.5 --jobs 4 --compare shortest_wait=1.6 --compare longest_wait=3 "
                       "--report " +
                       report.string()),
              0);
    const auto m = read_compare(report);
    const auto& rings = m.at("rings_per_minute");
    EXPECT_LT(rings[4], 0.0) << "fewer rings a minute, the whole interval below 0";
    EXPECT_LT(rings[5], 0.01);
    const auto& duration = m.at("mean_duration");
    EXPECT_GT(duration[3], 0.0) << "longer runs, the whole interval above 0";
    EXPECT_LT(duration[5], 0.01);
    EXPECT_TRUE(fs::exists(report / "compare.png"));
    std::stringstream html;
    html << std::ifstream(report / "index.html").rdbuf();
    EXPECT_NE(html.str().find("shortest_wait=1.6 longest_wait=3"), std::string::npos);
    EXPECT_NE(html.str().find("paired randomisation test"), std::string::npos);
    EXPECT_NE(html.str().find("src=\"compare.png\""), std::string::npos);
}

TEST(BalanceCompare, ASweepPlaysTheSameSeedsAtEachValue) {
    const fs::path report = scratch("sweep");
    fs::remove_all(report);
    ASSERT_EQ(
        walljump("--balance 6 --bot-skill 0.7 --jobs 4 --sweep coin_wait=0.9,1.2,1.4 --report " + report.string()), 0);
    std::ifstream in(report / "sweep.csv");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "value,metric,estimate,ci_low,ci_high");
    std::map<std::string, std::set<std::string>> metrics_per_value;
    while (std::getline(in, line)) {
        const auto f = csv_fields(line);
        ASSERT_EQ(f.size(), 5u) << line;
        metrics_per_value[f[0]].insert(f[1]);
        EXPECT_LE(std::stod(f[3]), std::stod(f[2])) << line;
        EXPECT_GE(std::stod(f[4]), std::stod(f[2])) << line;
    }
    ASSERT_EQ(metrics_per_value.size(), 3u);
    EXPECT_EQ(metrics_per_value["0.9"], metrics_per_value["1.4"]);
    EXPECT_TRUE(metrics_per_value["1.2"].count("mean_score"));
    EXPECT_TRUE(fs::exists(report / "sweep.png"));
    // Every value met the same seeds: six rows each in runs.csv.
    std::ifstream rows(report / "runs.csv");
    std::getline(rows, line);
    std::map<std::string, int> per_change;
    while (std::getline(rows, line)) {
        ++per_change[csv_fields(line)[26]];
    }
    EXPECT_EQ(per_change,
              (std::map<std::string, int>{{"coin_wait=0.9", 6}, {"coin_wait=1.2", 6}, {"coin_wait=1.4", 6}}));
}

TEST(BalanceCompare, ARunEndedAsANewLevelLineAppearsKeepsTheLevelItPlayed) {
    // Seed 418 at skill 0.7: the line of level 2 is placed in the frame before the end, and its
    // first frame, which raises the level, is the frame the run ends in.
    const fs::path report = scratch("level-line");
    fs::remove_all(report);
    ASSERT_EQ(walljump("--balance 1 --seed 418 --bot-skill 0.7 --report " + report.string()), 0);
    std::ifstream in(report / "runs.csv");
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    const auto f = csv_fields(line);
    EXPECT_EQ(f[0], "418");
    EXPECT_EQ(f[4], "1") << line;
    EXPECT_GT(std::stod(f[20]), 0.0) << "it played at level 1";
    EXPECT_EQ(std::stod(f[21]), 0.0) << "and never at level 2";
}

} // namespace
