// Run files as the game writes them: every run a session plays, paused or not, replays alone to
// the same run (the same presses, score changes, coins and end, at the same frames), one process
// replays many in turn as if each were its first, and --verify prints the score or says why not.

#include "app/rules_version.hpp"
#include "app/run_link.hpp"
#include "app/run_replay.hpp"
#include "engine/core/tuning_table.hpp"
#include "tests/support/paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace wj {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

fs::path scratch(const std::string& name) {
    return testing::scratch_file("runs", name);
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct command_result {
    int status = -1;
    std::string out;
};

command_result run(const std::string& args) {
    const std::string cmd = testing::game_binary() + " " + args;
    command_result r;
    std::FILE* p = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) {
        r.out.append(buf.data(), n);
    }
    r.status = ::pclose(p);
    return r;
}

// A run's own lines, from the first after its scene line up to its end: presses, coins, the
// run-state changes after its first step (which clears what the run before left) without the
// advert counter, and the end without the ring's entity id.
struct played_run {
    std::vector<std::string> own;
    int score = 0;
};

std::vector<played_run> runs_of(const std::string& trace) {
    std::vector<played_run> runs;
    bool in_run = false;
    std::int64_t first_frame = -1;
    std::istringstream in(trace);
    std::string text;
    while (std::getline(in, text)) {
        json l = json::parse(text);
        const std::string event = l["event"];
        if (event == "scene") {
            in_run = l["name"] == "walljump";
            first_frame = -1;
            if (in_run) {
                runs.emplace_back();
            }
            continue;
        }
        if (!in_run) {
            continue;
        }
        if (first_frame < 0) {
            first_frame = l["frame"];
        }
        played_run& r = runs.back();
        if (event == "state") {
            r.score = l["Score"];
            if (l["frame"] == first_frame) {
                continue;
            }
            l.erase("PlaySessionCounterBeforeShowingAds");
        } else if (event == "run_end") {
            l.erase("id");
            r.own.push_back(l.dump());
            r.own.push_back("end");
            in_run = false;
            continue;
        } else if (event != "press" && !(event == "log" && l["text"] == "coin collected")) {
            continue;
        }
        r.own.push_back(l.dump());
    }
    // Only the runs that ended are kept as run files.
    if (!runs.empty() && (runs.back().own.empty() || runs.back().own.back() != "end")) {
        runs.pop_back();
    }
    return runs;
}

TEST(RunFiles, EachRunReplaysAloneAsItWasPlayedAndVerifiesToItsScore) {
    const fs::path dir = scratch("session");
    fs::remove_all(dir);
    std::ofstream(scratch("taps.txt")) << "300 key p\n400 key p\n2000 @Pause\n2100 0 0\n";
    const auto played = run("--headless --quiet --scene MainMenu --seed 5 --bot --bot-skill 0.9 --seconds 240 "
                            "--taps " +
                            scratch("taps.txt").string() + " --data-dir " + (dir / "data").string() + " --run-files " +
                            (dir / "runs").string() + " --trace -");
    ASSERT_EQ(played.status, 0);
    ASSERT_NE(played.out.find("\"event\":\"pause\""), std::string::npos);
    const auto runs = runs_of(played.out);
    ASSERT_GE(runs.size(), 4u);

    run_replayer replayer(testing::assets_dir());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const fs::path file = dir / "runs" / ("run-" + std::to_string(i + 1) + ".txt");
        SCOPED_TRACE(file.string());
        const auto replayed = run("--headless --quiet --replay " + file.string() + " --data-dir " +
                                  (dir / "replay-data").string() + " --trace -");
        ASSERT_EQ(replayed.status, 0);
        const auto alone = runs_of(replayed.out);
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_EQ(alone[0].own, runs[i].own);
        // The same run from a link, as a page opened at it plays it.
        const auto watched = run("--headless --quiet --watch 'http://127.0.0.1:8080/index.html#run=" +
                                 run_link_text(read_run_file(file.string())) + "' --data-dir " +
                                 (dir / "replay-data").string() + " --trace -");
        ASSERT_EQ(watched.status, 0);
        const auto from_link = runs_of(watched.out);
        ASSERT_EQ(from_link.size(), 1u);
        EXPECT_EQ(from_link[0].own, runs[i].own);

        const auto verified = run("--verify " + file.string());
        ASSERT_EQ(verified.status, 0);
        EXPECT_EQ(verified.out.substr(verified.out.rfind('\n', verified.out.size() - 2) + 1),
                  std::to_string(runs[i].score) + "\n");

        // One process replays them in turn, each from the game's first state.
        const run_record r = read_run_file(file.string());
        const run_outcome out = replayer.replay(r);
        EXPECT_TRUE(out.ended);
        EXPECT_EQ(out.score, runs[i].score);
        // A minute of play fits in 2 KB.
        if (out.steps >= 1800) {
            EXPECT_LE(fs::file_size(file) * 3600 / static_cast<std::uintmax_t>(out.steps), 2048u);
        }
    }
    // Watching a run keeps no records.
    EXPECT_FALSE(fs::exists(dir / "replay-data" / "store.sqlite"));
}

TEST(RunFiles, VerifyRefusesARunUnderOtherRulesOrWithAPressAfterItsEnd) {
    const fs::path dir = scratch("refused");
    fs::remove_all(dir);
    ASSERT_EQ(run("--headless --quiet --scene walljump --seed 9 --bot --seconds 60 --data-dir " +
                  (dir / "data").string() + " --run-files " + (dir / "runs").string())
                  .status,
              0);
    const std::string text = slurp(dir / "runs" / "run-1.txt");
    const std::string rules = "rules " + shipped_rules_version(testing::assets_dir()) + "\n";
    ASSERT_NE(text.find(rules), std::string::npos);

    std::string other = text;
    other.replace(other.find(rules), rules.size(), "rules 1-0123456789abcdef\n");
    std::ofstream(dir / "other.txt") << other;
    const auto under_other = run("--verify " + (dir / "other.txt").string() + " 2>&1");
    EXPECT_NE(under_other.status, 0);
    EXPECT_NE(under_other.out.find("other.txt:2: the run was played under other rules"), std::string::npos)
        << under_other.out;

    // A run played under a changed number carries rules of its own, and only the shipped ones
    // verify; the same changes replay it.
    const std::string set = " --set top_speed=12.5";
    ASSERT_EQ(run("--headless --quiet --scene walljump --seed 9 --bot --seconds 60 --run-files " +
                  (dir / "set-runs").string() + set)
                  .status,
              0);
    const fs::path tuned = dir / "set-runs" / "run-1.txt";
    EXPECT_EQ(slurp(tuned).find(rules), std::string::npos);
    const auto under_set = run("--verify " + tuned.string() + " 2>&1");
    EXPECT_NE(under_set.status, 0);
    EXPECT_NE(under_set.out.find("run-1.txt:2: the run was played under other rules"), std::string::npos)
        << under_set.out;
    EXPECT_NE(run("--headless --quiet --replay " + tuned.string() + " 2>&1").status, 0);
    EXPECT_EQ(run("--headless --quiet --replay " + tuned.string() + set).status, 0);

    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    std::ofstream(dir / "after.txt") << text << "press 108000 0 0\n";
    const auto after = run("--verify " + (dir / "after.txt").string() + " 2>&1");
    EXPECT_NE(after.status, 0);
    EXPECT_NE(after.out.find("after.txt:" + std::to_string(lines + 1) + ": a press after the run ended"),
              std::string::npos)
        << after.out;
}

TEST(RulesVersion, KeepsItsValueForTheSameValuesAndChangesWithOne) {
    const fs::path copy = scratch("assets");
    fs::remove_all(copy);
    fs::copy(testing::assets_dir(), copy, fs::copy_options::recursive);
    const std::string shipped = shipped_rules_version(testing::assets_dir());
    EXPECT_EQ(shipped_rules_version(copy.string()), shipped);
    EXPECT_EQ(shipped.rfind(std::to_string(rules_code_version) + "-", 0), 0u);

    // The tuned numbers count by their values in force: written otherwise, or set to what they
    // already are, the same rules; one number changed, other rules.
    const fs::path numbers = copy / "tuning.json";
    json tuned = json::parse(slurp(numbers));
    std::ofstream(numbers) << tuned.dump(8);
    EXPECT_EQ(shipped_rules_version(copy.string()), shipped);
    const struct {
        std::vector<std::string> sets;
        bool same;
    } changes[] = {
        {{}, true},
        {{"level3_speed=8", "arrow_score=20"}, true},
        {{"level3_speed=8.25"}, false},
        {{"arrow_score=21"}, false},
    };
    for (const auto& c : changes) {
        tuning_table t = tuning_table::load(numbers.string());
        apply_changes(t, c.sets);
        EXPECT_EQ(rules_version(copy.string(), t) == shipped, c.same) << ::testing::PrintToString(c.sets);
    }

    // The same values laid out otherwise: the same rules.
    const fs::path scene = copy / "scenes" / "walljump.json";
    json value = json::parse(slurp(scene));
    std::ofstream(scene) << value.dump(1);
    EXPECT_EQ(shipped_rules_version(copy.string()), shipped);

    // A comment is no rule.
    value["comment"] = "another comment";
    std::ofstream(scene) << value.dump();
    EXPECT_EQ(shipped_rules_version(copy.string()), shipped);

    // One value changed: other rules.
    value["entities"][0]["name"] = std::string(value["entities"][0]["name"]) + "x";
    std::ofstream(scene) << value.dump();
    EXPECT_NE(shipped_rules_version(copy.string()), shipped);
}

} // namespace
} // namespace wj
