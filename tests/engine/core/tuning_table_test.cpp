// The tuning file: the shipped one loads with every number in its range, and a broken one, or a
// change out of range, is refused naming what and where.

#include "engine/core/tuning_table.hpp"
#include "tests/support/paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// Loads the shipped tuning file as it stands, then damaged copies of it, then with changes given
// as NAME=VALUE text. Good input must leave the expected values in the table, and bad input must
// throw a tuning_error whose text names the fault. The expected texts quote names, limits and
// rules, so changing those in the table means changing them here.
std::string shipped() {
    return wj::testing::assets_dir() + "/tuning.json";
}

TEST(TuningTable, TheShippedFileHoldsEveryNumberOnceInItsRange) {
    const wj::tuning_table t = wj::tuning_table::load(shipped());
    std::ifstream in(shipped());
    const auto file = nlohmann::json::parse(in);
    std::set<std::string_view> names;
    for (const wj::tuning_parameter& p : t.parameters()) {
        // The insert reports false for a name already in the set, which is how a parameter listed
        // twice is caught.
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        EXPECT_GE(p.value, p.lowest) << p.name;
        EXPECT_LE(p.value, p.highest) << p.name;
        // Both sides are compared in single precision. A name absent from the file makes at()
        // throw, which also fails the test.
        EXPECT_EQ(static_cast<float>(p.value), file.at(std::string(p.name)).get<float>()) << p.name;
    }
    // Every parameter was found in the file and the names are distinct, so equal counts mean the
    // file has no extra keys.
    EXPECT_EQ(names.size(), file.size());
    // Read as the game reads them: the exact single-precision values it always used.
    EXPECT_EQ(t.values().shortest_wait, 0.8f);
    EXPECT_EQ(t.values().coin_wait, 1.2f);
    EXPECT_EQ(t.values().top_speed_above, 220);
}

TEST(TuningTable, ABrokenFileIsRefusedNamingTheFaultAndItsPlace) {
    struct bad {
        const char* what;
        void (*edit)(nlohmann::json&);
        const char* says;
    };
    // Each edit breaks one thing in a sound file. For example, a ring_reach of 4.4 is a valid
    // number but lies above its limit of 3.
    const bad cases[] = {
        {"missing", [](nlohmann::json& j) { j.erase("coin_wait"); }, "coin_wait is missing"},
        {"unknown", [](nlohmann::json& j) { j["coin_time"] = 1; }, "known: level1_above"},
        {"text", [](nlohmann::json& j) { j["top_speed"] = "fast"; }, "top_speed wants a number"},
        {"range", [](nlohmann::json& j) { j["ring_reach"] = 4.4; }, "ring_reach takes a number from 0 to 3"},
        {"whole", [](nlohmann::json& j) { j["arrow_score"] = 20.5; }, "arrow_score takes a whole number"},
        {"rule", [](nlohmann::json& j) { j["level2_below"] = 130; }, "level2_below at most level3_above"},
    };
    std::ifstream in(shipped());
    const auto good = nlohmann::json::parse(in);
    for (const bad& b : cases) {
        SCOPED_TRACE(b.what);
        // A new copy for each case, so one fault doesn't carry over into the next.
        nlohmann::json j = good;
        b.edit(j);
        const auto path = wj::testing::scratch_file("tuning", std::string(b.what) + ".json");
        // The unnamed stream closes at the end of this statement, so the file is completely
        // written before the load reads it.
        std::ofstream(path) << j.dump(4);
        try {
            (void)wj::tuning_table::load(path.string());
            ADD_FAILURE() << "loaded";
        } catch (const wj::tuning_error& e) {
            const std::string said = e.what();
            // Searching backwards from position 0 can match only at the start, so the message must
            // open with the path and a colon.
            EXPECT_EQ(said.rfind(path.string() + ":", 0), 0u) << said;
            EXPECT_NE(said.find(b.says), std::string::npos) << said;
        }
    }
}

TEST(TuningTable, AChangeIsCheckedByNameRangeAndRule) {
    struct change {
        std::vector<std::string> given;
        const char* says; // empty: taken
    };
    const change cases[] = {
        {{"shortest_wait=1.6", "longest_wait=3"}, ""},
        {{"longest_wait=0.5"}, "shortest_wait at most longest_wait"},
        {{"wait=2"}, "no tuned number is called wait (known: level1_above"},
        {{"shortest_wait=0.05"}, "shortest_wait takes a number from 0.1 to 10 (got 0.05)"},
        {{"level1_above=4O"}, "level1_above takes a whole number from 0 to 100000 (got \"4O\")"},
        {{"start_speed="}, "start_speed takes a number"},
        {{"start_speed"}, "a change is NAME=VALUE"},
    };
    for (const change& c : cases) {
        SCOPED_TRACE(c.given.front());
        // A table loaded anew for each case keeps an accepted change from affecting the next one.
        wj::tuning_table t = wj::tuning_table::load(shipped());
        try {
            wj::apply_changes(t, c.given);
            // Reached only when the changes were taken, which is right only for a case that
            // expects no message.
            EXPECT_STREQ(c.says, "");
        } catch (const wj::tuning_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            // An empty text is found in any message, so the search above would pass for a change
            // refused by mistake; this check catches it.
            EXPECT_STRNE(c.says, "") << e.what();
        }
    }
    wj::tuning_table t = wj::tuning_table::load(shipped());
    wj::apply_changes(t, {"shortest_wait=1.6", "longest_wait=3"});
    EXPECT_EQ(t.values().shortest_wait, 1.6f);
    EXPECT_EQ(t.values().longest_wait, 3.0f);
}

} // namespace
