// The headless runner as other tools use it: the same seed and inputs give the same trace, byte
// for byte.

#include "tests/support/paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string binary() {
    return wj::testing::game_binary();
}

std::filesystem::path scratch(const std::string& name) {
    return wj::testing::scratch_file("test", name);
}

// Reads the file byte for byte; a file that cannot be opened gives an empty string, which is why
// the tests check for content before they compare.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Runs the game headless; returns its exit code.
int run(const std::string& args) {
    // Error output is dropped here, so the tests that read messages build their own command line.
    const std::string cmd = binary() + " --headless --quiet " + args + " 2>/dev/null";
    return std::system(cmd.c_str());
}

// Runs 0 and 1 share seed 7 and must agree; run 2 has the same taps with seed 8 and must not,
// which shows that the seed reaches the course.
TEST(Headless, TheSameSeedAndTapsGiveTheSameTraceByteForByte) {
    const auto taps = scratch("taps.txt");
    std::ofstream(taps) << "# frame, then a tag or a world point\n30 @Player\n75 @Player\n90 0 0\n140 @Player\n";
    std::string traces[3];
    const char* seeds[3] = {"7", "7", "8"};
    for (int i = 0; i < 3; ++i) {
        const auto data = scratch("data" + std::to_string(i));
        // Every run gets its own empty data folder, so saved records cannot carry over from one to
        // the next.
        std::filesystem::remove_all(data);
        const auto trace = scratch("trace" + std::to_string(i) + ".jsonl");
        ASSERT_EQ(run("--scene walljump --seed " + std::string(seeds[i]) + " --seconds 20 --taps " + taps.string() +
                      " --data-dir " + data.string() + " --trace " + trace.string()),
                  0);
        traces[i] = slurp(trace);
    }
    ASSERT_FALSE(traces[0].empty());
    EXPECT_EQ(traces[0], traces[1]);
    // Another seed lays out another course.
    EXPECT_NE(traces[0], traces[2]);
}

TEST(Headless, AReplayOfARecordedRunGivesItsTraceAgain) {
    const auto recording = scratch("run.txt");
    const auto first = scratch("recorded.jsonl");
    const auto again = scratch("replayed.jsonl");
    std::filesystem::remove_all(scratch("rec-data"));
    std::filesystem::remove_all(scratch("rep-data"));
    // The bot's presses land wherever it decides: the recording must carry them all, with the
    // seed and the step.
    ASSERT_EQ(run("--scene walljump --seed 5 --seconds 40 --bot --record " + recording.string() + " --trace " +
                  first.string() + " --data-dir " + scratch("rec-data").string()),
              0);
    // The scene, the seed and the bot are left out on purpose: all that shaped the first run has
    // to come from the recording.
    ASSERT_EQ(run("--replay " + recording.string() + " --seconds 40 --trace " + again.string() + " --data-dir " +
                  scratch("rep-data").string()),
              0);
    const std::string recorded = slurp(first);
    // Without a press in the trace, equal traces would say nothing about whether presses are
    // recorded.
    ASSERT_NE(recorded.find("\"event\":\"press\""), std::string::npos);
    EXPECT_EQ(recorded, slurp(again));
}

// Records a run, tears its last press line, and replays the rest. The replay must succeed with a
// warning, match the original up to the lost press and differ after it.
TEST(Headless, ARecordingCutMidLineReplaysUpToItsLastWholeLine) {
    const auto recording = scratch("cut.txt");
    const auto first = scratch("cut-recorded.jsonl");
    const auto again = scratch("cut-replayed.jsonl");
    const auto said = scratch("cut-stderr.txt");
    std::filesystem::remove_all(scratch("cut-rec-data"));
    std::filesystem::remove_all(scratch("cut-rep-data"));
    ASSERT_EQ(run("--scene walljump --seed 5 --seconds 30 --bot --record " + recording.string() + " --trace " +
                  first.string() + " --data-dir " + scratch("cut-rec-data").string()),
              0);
    // As a kill leaves it: the last press torn after its frame number.
    std::string text = slurp(recording);
    // The pattern is 7 characters long, so last + 7 is where the frame number begins. The leading
    // newline makes it match only at the start of a line.
    const auto last = text.rfind("\npress ");
    ASSERT_NE(last, std::string::npos);
    std::istringstream torn_press(text.substr(last + 7));
    std::int64_t torn_frame = 0;
    ASSERT_TRUE(torn_press >> torn_frame);
    // Keeps the space after the frame number and two more characters. A line such as "press 812
    // 0.25 1.5" is left as "press 812 0.", with no newline behind it.
    text.resize(text.find(' ', last + 7) + 3);
    std::ofstream(recording, std::ios::binary | std::ios::trunc) << text;

    // Built by hand instead of through run(), because the warning on standard error is needed.
    const std::string cmd = binary() + " --headless --quiet --replay " + recording.string() + " --seconds 30 --trace " +
                            again.string() + " --data-dir " + scratch("cut-rep-data").string() + " 2>" + said.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_NE(slurp(said).find(recording.string() + ":"), std::string::npos) << slurp(said);
    EXPECT_NE(slurp(said).find("cut short"), std::string::npos) << slurp(said);
    // Everything before the lost press plays exactly as it did.
    auto before = [&](const std::filesystem::path& p) {
        std::ifstream in(p);
        std::string out;
        std::string line;
        // Stops at the first line of the torn frame, which is left out. This needs the trace to be
        // in frame order.
        while (std::getline(in, line) && nlohmann::json::parse(line)["frame"].get<std::int64_t>() < torn_frame) {
            out += line + "\n";
        }
        return out;
    };
    const std::string expected = before(first);
    // At least one press must lie before the cut, or the comparison would cover only play without
    // input.
    ASSERT_NE(expected.find("\"event\":\"press\""), std::string::npos);
    EXPECT_EQ(before(again), expected);
    // The full traces must differ, otherwise the lost press had no effect and the cut tested
    // nothing.
    EXPECT_NE(slurp(again), slurp(first));
}

TEST(Headless, ABadFlagOrAMissingTapsFileIsRefusedClearly) {
    EXPECT_NE(run("--frames 1 --dt 0"), 0);
    EXPECT_NE(run("--frames 1 --taps /nonexistent/taps.txt"), 0);
    EXPECT_NE(run("--frames 1 --scene NoSuchScene"), 0);
    const auto broken = scratch("broken.txt");
    // This bad line is whole, with its newline, so it is refused, unlike a last line that was cut
    // short.
    std::ofstream(broken) << "walljump-recording 1\npress twelve 0 0\n";
    EXPECT_NE(run("--frames 1 --replay " + broken.string()), 0);
}

} // namespace

namespace {

// Plays a minute with the bot and sorts the spawn events by tag, checking each position against
// the range for its kind. Rings and arrows are also kept, since an arrow can be matched only once
// all rings are known.
TEST(Headless, AMinuteOfPlayLaysOutTheCourseWhereItBelongs) {
    const auto trace = scratch("course.jsonl");
    std::filesystem::remove_all(scratch("course-data"));
    ASSERT_EQ(run("--scene walljump --seed 11 --seconds 60 --bot --trace " + trace.string() + " --data-dir " +
                  scratch("course-data").string()),
              0);
    std::ifstream in(trace);
    std::string line;
    struct placed {
        std::int64_t frame;
        float x, y;
    };
    std::vector<placed> rings;
    std::vector<placed> arrows;
    int coins = 0;
    int lines = 0;
    while (std::getline(in, line)) {
        const auto j = nlohmann::json::parse(line);
        if (j["event"] != "spawn") {
            continue;
        }
        const std::string tmpl = j["template"];
        const std::string tag = j["tag"];
        const auto x = j["x"].get<float>();
        const auto y = j["y"].get<float>();
        const std::int64_t frame = j["frame"];
        if (tag == "rings" || tag == "ringsborder") {
            EXPECT_GE(x, -1.4f);
            EXPECT_LE(x, 1.4f);
            EXPECT_GE(y, 12.0f);
            EXPECT_LE(y, 15.0f);
            rings.push_back({frame, x, y});
        } else if (tag == "arrow") {
            arrows.push_back({frame, x, y});
        } else if (tag == "Coin") {
            ++coins;
            // Coins stand in four exact columns, so the comparison is for equality. It holds
            // because both sides are rounded to float.
            EXPECT_TRUE(x == -4.4f || x == 4.4f || x == -0.6f || x == 0.6f) << x;
            EXPECT_GE(y, 16.0f);
            EXPECT_LE(y, 23.0f);
        } else if (tmpl == "newlevelline" && j["name"] == "newlevelline") {
            ++lines;
            EXPECT_EQ(x, -0.42f);
            EXPECT_GE(y, 15.0f);
            EXPECT_LE(y, 18.0f);
        }
    }
    // The range checks above pass when nothing is spawned, so these minimum counts make sure they
    // had something to check.
    EXPECT_GT(rings.size(), 40u);
    EXPECT_GT(coins, 20);
    EXPECT_GE(lines, 1);
    ASSERT_FALSE(arrows.empty()) << "the bot should reach the levels that bring arrows";
    // Each arrow stands 0.26 left of a ring placed in the same frame, at exactly its height.
    for (const auto& a : arrows) {
        bool beside = false;
        for (const auto& r : rings) {
            // A ring at x = 1.0 wants its arrow at 0.74. The subtraction can round, hence the
            // small tolerance in x, while the height is copied and must be equal.
            beside = beside || (r.frame == a.frame && r.y == a.y && std::fabs(r.x - 0.26f - a.x) < 1e-6f);
        }
        EXPECT_TRUE(beside) << "arrow at " << a.x << ", " << a.y;
    }
}

} // namespace

namespace {

TEST(Headless, FrameStatsSumUpEveryFrameAtExit) {
    const auto err = scratch("stats.txt");
    std::filesystem::remove_all(scratch("stats-data"));
    const std::string cmd = binary() + " --headless --quiet --scene walljump --bot --frames 300 --frame-stats" +
                            " --data-dir " + scratch("stats-data").string() + " 2>" + err.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string text = slurp(err);
    unsigned long frames = 0;
    double wall = 0, rate = 0, median = -1, p99 = -1, most = -1;
    // sscanf returns how many values it read and stops at the first text that does not match, so 6
    // means the whole line has the expected wording. The line must also come first in the error
    // output.
    ASSERT_EQ(std::sscanf(text.c_str(),
                          "frame-stats: %lu frames in %lf s (%lf a second); main thread a frame: median %lf ms, "
                          "99th percentile %lf ms, max %lf ms",
                          &frames, &wall, &rate, &median, &p99, &most),
              6)
        << text;
    EXPECT_EQ(frames, 300u);
    EXPECT_GT(median, 0.0);
    EXPECT_LE(median, p99);
    EXPECT_LE(p99, most);
    // The longest frame is in milliseconds and the wall time in seconds, hence the factor. No
    // single frame can take longer than the whole run.
    EXPECT_LE(most, wall * 1e3);
}

} // namespace
