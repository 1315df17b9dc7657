// The tuned numbers from the command line: each listed number set to its shipped value plays the
// same game byte for byte, a change reaches the game, and a run with changes keeps away from the
// player's records.

#include "tests/support/paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name) {
    return wj::testing::scratch_file("tuning-cli", name);
}

// Returns the raw status from std::system, so callers only compare it with 0. The shell splits the
// whole string: args may hold several flags, but a path with a space in it would break apart.
int walljump(const std::string& args, const fs::path& out = "/dev/null", const fs::path& err = "/dev/null") {
    return std::system((wj::testing::game_binary() + " " + args + " >" + out.string() + " 2>" + err.string()).c_str());
}

// A file that cannot be opened reads as an empty string, so a search for expected text in it fails
// instead of throwing.
std::string text_of(const fs::path& p) {
    std::stringstream s;
    s << std::ifstream(p).rdbuf();
    return s.str();
}

// Long enough at full skill for the later levels, their speeds and arrows.
const std::string a_run = "--headless --quiet --scene MainMenu --seed 12 --bot --seconds 300 --fresh-data";

TEST(Tuning, EveryListedNumberSetToItsValuePlaysTheSameGame) {
    const fs::path listed = scratch("listed.txt");
    ASSERT_EQ(walljump("--list-parameters", listed), 0);
    std::ifstream in(listed);
    // Values stay as the text the game printed, so --set gets back exactly that spelling, with no
    // rounding on the way through a double.
    std::vector<std::pair<std::string, std::string>> params;
    std::string name;
    std::string value;
    while (in >> name >> value) {
        params.emplace_back(name, value);
    }
    std::ifstream shipped(wj::testing::assets_dir() + "/tuning.json");
    const auto file = nlohmann::json::parse(shipped);
    // Equal counts catch a number that tuning.json has and the list leaves out; the at(n) below
    // throws for a listed name the file lacks.
    ASSERT_EQ(params.size(), file.size());

    const fs::path plain = scratch("plain.jsonl");
    ASSERT_EQ(walljump(a_run + " --trace " + plain.string()), 0);
    const std::string want = text_of(plain);
    // A run that ended early would match whatever the later levels' numbers did, so the comparison
    // would prove nothing about them.
    ASSERT_NE(want.find("\"level\":3"), std::string::npos) << "the run should reach the later levels";
    for (const auto& [n, v] : params) {
        SCOPED_TRACE(n + "=" + v);
        EXPECT_EQ(std::stod(v), file.at(n).get<double>());
        const fs::path set = scratch("set.jsonl");
        ASSERT_EQ(walljump(a_run + " --set " + n + "=" + v + " --trace " + set.string()), 0);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole traces.
        EXPECT_TRUE(text_of(set) == want) << "the trace differs";
    }
    // And a change does reach the game.
    const fs::path changed = scratch("changed.jsonl");
    // Guards the loop above, which would also pass if --set were ignored. The comma in the
    // searched text keeps 9.5 from matching a longer number such as 9.52.
    ASSERT_EQ(walljump(a_run + " --set start_speed=9.5 --trace " + changed.string()), 0);
    EXPECT_NE(text_of(changed).find("\"speed\":9.5,"), std::string::npos);
}

TEST(Tuning, ABadChangeIsRefusedNamingItAndTheKnownNames) {
    struct bad {
        const char* args;
        const char* says;
    };
    // Each row pairs a command line with a fragment its message must contain. The rows cover an
    // unknown name, values out of range, two numbers that contradict each other, a missing value,
    // an empty item in a sweep list, and flags that don't go together.
    const bad cases[] = {
        {"--list-parameters --set coins=3", "no tuned number is called coins (known: level1_above, level1_below"},
        {"--list-parameters --set top_speed=99", "top_speed takes a number from 1 to 30 (got 99)"},
        {"--list-parameters --set level4_below=190", "level4_above below level4_below"},
        {"--headless --frames 1 --set coin_wait", "--set takes NAME=VALUE"},
        {"--balance 2 --compare coin_wait=-1", "coin_wait takes a number from 0 to 10"},
        {"--balance 2 --sweep coin_wait=0.5,,1", "coin_wait takes a number"},
        {"--headless --frames 1 --compare coin_wait=1", "--compare and --sweep are for --balance"},
        {"--balance 2 --compare coin_wait=1 --sweep coin_wait=1,2", "not both"},
    };
    for (const bad& b : cases) {
        SCOPED_TRACE(b.args);
        const fs::path err = scratch("refused.txt");
        // Every case also asks for a report, so the missing runs.csv shows that the refusal came
        // before any results were written.
        EXPECT_NE(walljump(b.args + std::string(" --report ") + scratch("never").string(), "/dev/null", err), 0);
        EXPECT_NE(text_of(err).find(b.says), std::string::npos) << text_of(err);
        EXPECT_FALSE(fs::exists(scratch("never") / "runs.csv"));
    }
}

TEST(Tuning, ARunWithChangesNeverWritesThePlayersRecords) {
    const fs::path home = scratch("home");
    // The empty change is the control run and goes first.
    for (const char* change : {"", " --set arrow_score=10"}) {
        SCOPED_TRACE(change);
        // Cleared every round, or the records left by the control run would still be there when
        // the changed run is checked.
        fs::remove_all(home);
        fs::create_directories(home);
        // Built by hand because walljump() starts with the binary, while the variable has to stand
        // before it. No --data-dir is passed, so the game picks its own place under XDG_DATA_HOME.
        ASSERT_EQ(std::system(("XDG_DATA_HOME=" + home.string() + " " + wj::testing::game_binary() +
                               " --headless --quiet --scene MainMenu --seed 3 --bot --seconds 30" + change +
                               " >/dev/null 2>&1")
                                  .c_str()),
                  0);
        // Without a change the run keeps its records where the player's are, which shows where
        // to look.
        EXPECT_EQ(fs::exists(home / "walljump"), *change == '\0');
    }
}

} // namespace
