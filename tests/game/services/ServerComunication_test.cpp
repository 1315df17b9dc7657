// The start-up sequence: the sampling decision, the counter visit and its failures, the three
// installation states across launches, and the timed move to the menu.

#include "game/services/ServerComunication.hpp"
#include "game/services/register.hpp"
#include "tests/game/services/fake_services.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>

namespace wj {
namespace {

using fields = std::map<std::string, cloud_value, std::less<>>;
using stored = std::map<std::string, int, std::less<>>;

// Launches the start-up component in a test world with fake services, then compares four outcomes:
// the in-memory store, permanent storage, the increments sent to the cloud record and the
// offerwall connections. The shared path is launch(), which seeds an installation, runs a frame so
// a fetch can begin, settles that fetch on a worker thread and runs the frames that bring its
// result back. Feeding the saved map of one launch into the next stands for restarting the
// program. Tests about frame order, scene changes or the menu's timing build the world and step it
// themselves.
constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();

// The arguments are 64-bit, so a row can hold a count or period that does not fit the 32 bits the
// decision works with.
fields counter(std::int64_t total, std::int64_t period) {
    return {{"TotalCalls", total}, {"AppFlyerCalls", period}};
}

TEST(ServerComunication, SamplingDecisionChoosesWholeMultiplesOfThePeriod) {
    struct row {
        std::int32_t count;
        std::int32_t period;
        bool chosen;
    };
    // A period of 0 chooses only the count 0. The lowest count with period -1 is the overflow
    // case: its quotient, 2147483648, does not fit in 32 bits, so a plain remainder would be
    // undefined, yet true is expected. With period 10, -20 leaves 0 and is chosen, while the
    // lowest count leaves -8 and is not.
    const row rows[] = {
        {0, 0, true},  {20, 0, false}, {21, 0, false},  {-20, 0, false}, {lowest, 0, false},
        {0, 1, true},  {20, 1, true},  {21, 1, true},   {-20, 1, true},  {lowest, 1, true},
        {0, -1, true}, {20, -1, true}, {21, -1, true},  {-20, -1, true}, {lowest, -1, true},
        {0, 10, true}, {20, 10, true}, {21, 10, false}, {-20, 10, true}, {lowest, 10, false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(counts_as_chosen(r.count, r.period), r.chosen) << r.count << " with period " << r.period;
    }
}

// One launch of the program on an installation whose store holds `before`.
struct launch_result {
    bool fetched = false;
    std::size_t connects = 0;
    stored saved; // what reached permanent storage
    // Save requests, counted apart from the contents, because a mark can be set in memory without
    // a save being asked for.
    int saves = 0;
    std::vector<std::map<std::string, std::int64_t>> increments;
};

// An empty `record` makes the fetch fail, and is ignored when the launch fetches nothing. The
// world is new on each call, so only `before` carries state from an earlier launch.
launch_result launch(const stored& before, const std::optional<fields>& record) {
    testing::test_world tw{register_services_components};
    testing::installed_fakes fakes;
    for (const auto& [key, value] : before) {
        tw.store().set_int(key, value);
    }
    // Permanent storage is seeded as well as memory. Otherwise a launch that saves nothing would
    // return an empty map instead of the state it started from.
    tw.saved().saved = before;
    tw.w().create_entity("startup").add<ServerComunication>();
    tw.step();
    launch_result out;
    out.fetched = !fakes.cloud.fetches.empty();
    if (out.fetched) {
        EXPECT_EQ(fakes.cloud.fetches[0].class_name, "quillbramble2");
        EXPECT_EQ(fakes.cloud.fetches[0].object_id, testing::test_ids().counter_object_id);
        record ? fakes.cloud.complete_with(*record) : fakes.cloud.fail("no network");
    }
    // After a visit, the first frame applies the result on the main thread and the second makes
    // the connection; the third leaves room for an unwanted repeat to show.
    tw.step(3);
    out.connects = fakes.wall.keys.size();
    out.saved = tw.saved().saved;
    out.saves = tw.saved().saves;
    out.increments = fakes.cloud.saved_increments;
    // The flag is static and outlives the world, so a launch that left it true would leak into the
    // next one.
    EXPECT_FALSE(ServerComunication::callAppFlyerV);
    return out;
}

TEST(ServerComunication, FailedVisitMarksTheInstallationVisitedAndNothingElse) {
    // After the failed fetch come a missing field, a null field, a number outside 32 bits and a
    // wrong type, each tried on both fields. The range rows miss by one: 2147483648 is just above
    // the largest value and -2147483649 just below the lowest. The double 20.0 is refused although
    // it is whole.
    const std::optional<fields> rows[] = {
        std::nullopt, // the fetch itself fails
        fields{{"AppFlyerCalls", std::int64_t{10}}},
        fields{{"TotalCalls", std::int64_t{20}}},
        fields{{"TotalCalls", std::monostate{}}, {"AppFlyerCalls", std::int64_t{10}}},
        fields{{"TotalCalls", std::int64_t{20}}, {"AppFlyerCalls", std::monostate{}}},
        counter(std::int64_t{1} << 31, 10),
        counter(20, -(std::int64_t{1} << 31) - 1),
        fields{{"TotalCalls", 20.0}, {"AppFlyerCalls", std::int64_t{10}}},
        fields{{"TotalCalls", std::int64_t{20}}, {"AppFlyerCalls", std::string("10")}},
    };
    int n = 0;
    for (const auto& record : rows) {
        SCOPED_TRACE("row " + std::to_string(n++));
        const auto r = launch({}, record);
        EXPECT_TRUE(r.fetched);
        EXPECT_TRUE(r.increments.empty());
        EXPECT_EQ(r.connects, 0u);
        // No save was requested: the mark reaches storage later, by the store's own timing.
        EXPECT_EQ(r.saves, 0);
    }
    // In memory the mark is there at once, and nothing else is.
    testing::test_world tw{register_services_components};
    // launch() returns only what was saved, so the in-memory mark needs a world of its own to be
    // seen.
    testing::installed_fakes fakes;
    tw.w().create_entity("startup").add<ServerComunication>();
    tw.step();
    fakes.cloud.fail("no network");
    tw.step();
    // The default of -1 tells a key that was never written from one stored as 0.
    EXPECT_EQ(tw.store().get_int("isParseCalledNew", -1), 1);
    EXPECT_EQ(tw.store().get_int("isAppFlyerCalled", -1), -1);
    EXPECT_FALSE(ServerComunication::callAppFlyerV);
}

TEST(ServerComunication, InstallationStatesAcrossLaunches) {
    struct row {
        const char* what;
        stored before;
        std::optional<fields> record; // read when the launch fetches
        bool fetches;
        std::size_t connects;
        stored after; // in permanent storage, for the next launch
    };
    // A stored isParseCalledNew of 0 counts as not visited, like a missing key; 7 counts as
    // visited and is kept as it is. isAppFlyerCalled connects at 1 but not at 2. For the fetched
    // rows, 20 is a multiple of 10 and connects, while 21 leaves 1 and does not even write
    // isAppFlyerCalled.
    const row rows[] = {
        {"not counted, chosen", {}, counter(20, 10), true, 1, {{"isAppFlyerCalled", 1}, {"isParseCalledNew", 1}}},
        {"not counted, not chosen", {{"isParseCalledNew", 0}}, counter(21, 10), true, 0, {{"isParseCalledNew", 1}}},
        {"visited as 7", {{"isParseCalledNew", 7}}, std::nullopt, false, 0, {{"isParseCalledNew", 7}}},
        {"visited as 7, chosen",
         {{"isParseCalledNew", 7}, {"isAppFlyerCalled", 1}},
         std::nullopt,
         false,
         1,
         {{"isAppFlyerCalled", 1}, {"isParseCalledNew", 7}}},
        {"chosen as 2",
         {{"isParseCalledNew", 1}, {"isAppFlyerCalled", 2}},
         std::nullopt,
         false,
         0,
         {{"isAppFlyerCalled", 2}, {"isParseCalledNew", 1}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto first = launch(r.before, r.record);
        EXPECT_EQ(first.fetched, r.fetches);
        EXPECT_EQ(first.connects, r.connects);
        EXPECT_EQ(first.saved, r.after);
        if (r.fetches) {
            // Counted once, by an increment the store applies to its own value.
            ASSERT_EQ(first.increments.size(), 1u);
            EXPECT_EQ(first.increments[0], (std::map<std::string, std::int64_t>{{"TotalCalls", 1}}));
            // One save covers the visit, even when the chosen row writes two keys.
            EXPECT_EQ(first.saves, 1);
        }
        // Every later launch: no fetch, and the same offerwall connection as before.
        const auto next = launch(first.saved, std::nullopt);
        EXPECT_FALSE(next.fetched);
        EXPECT_EQ(next.connects, r.connects);
        EXPECT_EQ(next.saved, r.after);
    }
}

// Follows one chosen visit frame by frame: the first starts the fetch, the second writes and
// saves, the third connects. The count 0 is a multiple of 10, so it is chosen.
TEST(ServerComunication, ChosenVisitWritesThenSavesOnTheMainThreadAndConnectsAFrameLater) {
    testing::test_world tw{register_services_components};
    testing::installed_fakes fakes;
    tw.w().create_entity("startup").add<ServerComunication>();
    tw.step();
    fakes.cloud.complete_with(counter(0, 10));
    // Completed on a worker: nothing has reached the store or the flag yet.
    EXPECT_EQ(tw.store().get_int("isParseCalledNew", 0), 0);
    EXPECT_FALSE(ServerComunication::callAppFlyerV);
    tw.step();
    std::vector<std::string> order;
    for (const auto& line : tw.trace_lines()) {
        // The quotes belong to the searched text, so only the whole word save matches and not a
        // longer word containing it.
        for (const char* what : {"isParseCalledNew", "isAppFlyerCalled", "\"save\""}) {
            if (line.find(what) != std::string::npos) {
                order.emplace_back(what);
            }
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"isParseCalledNew", "isAppFlyerCalled", "\"save\""}));
    EXPECT_FALSE(ServerComunication::callAppFlyerV);
    EXPECT_TRUE(fakes.wall.keys.empty());
    tw.step();
    ASSERT_EQ(fakes.wall.keys.size(), 1u);
    EXPECT_EQ(fakes.wall.keys[0], testing::test_ids().offerwall_sdk_key);
    tw.step(3);
    // Three more frames must not connect or save again.
    EXPECT_EQ(fakes.wall.keys.size(), 1u);
    EXPECT_EQ(tw.saved().saves, 1);
}

TEST(ServerComunication, VisitEndingAfterTheStartUpSceneHasGoneIsStillRecorded) {
    for (const bool controller : {true, false}) {
        SCOPED_TRACE(controller ? "on the ad controller's entity" : "with no controller");
        testing::test_world tw{register_services_components};
        testing::installed_fakes fakes;
        tw.add_scene(
            R"({"scene": "Startup", "entities": [{"name": "startup", "components": [{"type": "ServerComunication"}]}]})");
        tw.add_scene(R"({"scene": "MainMenu", "entities": [{"name": "menu"}]})");
        if (controller) {
            // The controller belongs to neither scene; its entity has to outlast the move to the
            // menu for the routine to finish its wait there.
            tw.w().create_entity("ads").add<AdsController>();
        }
        tw.load("Startup");
        tw.step();
        tw.load("MainMenu");
        // Proves the component has gone before the fetch completes; otherwise this would only
        // repeat the ordinary visit.
        ASSERT_EQ(find_first_active<ServerComunication>(), nullptr);
        fakes.cloud.complete_with(counter(30, 10));
        tw.step();
        EXPECT_EQ(tw.saved().saved, (stored{{"isAppFlyerCalled", 1}, {"isParseCalledNew", 1}}));
        EXPECT_EQ(tw.saved().saves, 1);
        EXPECT_FALSE(ServerComunication::callAppFlyerV);
        // A routine waits its frame on the controller's entity; with none, the connection is made
        // at once.
        EXPECT_EQ(fakes.wall.keys.size(), controller ? 0u : 1u);
        // Both cases end with one connection: the controller's routine makes it in this frame, and
        // the immediate one is not repeated.
        tw.step();
        EXPECT_EQ(fakes.wall.keys.size(), 1u);
    }
}

TEST(ServerComunication, MenuLoadsTwoAndAHalfSecondsAfterTheFlagIsSeenTrue) {
    struct row {
        const char* what;
        bool controller;
        double flag_at; // game time at which the first request's outcome arrives
        double menu_at;
    };
    // The flag is tested every half second, first at 0.5 s, and the menu follows 2.5 s after it is
    // seen true. Set at 0.0 it is seen at 0.5, giving 3.0; set at 1.2 it is missed at 1.0 and seen
    // at 1.5, giving 4.0.
    const row rows[] = {
        {"flag true at the first test", true, 0.0, 3.0},
        {"flag true between the tests at 1.0 s and 1.5 s", true, 1.2, 4.0},
        {"no controller to wait for", false, 0.0, 3.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        testing::test_world tw{register_services_components};
        testing::installed_fakes fakes;
        tw.add_scene(
            R"({"scene": "Startup", "entities": [{"name": "startup", "components": [{"type": "ServerComunication"}]}]})");
        tw.add_scene(R"({"scene": "MainMenu", "entities": [{"name": "menu"}]})");
        tw.library().set_build_order({"Startup", "MainMenu"});
        // Marks the installation as visited, so no fetch is left pending and only the timing is
        // under test.
        tw.store().set_int("isParseCalledNew", 1);
        if (r.controller) {
            tw.w().create_entity("ads").add<AdsController>();
        }
        tw.load("Startup");
        bool delivered = !r.controller;
        double menu_at = -1.0;
        // The ten-second limit ends the loop if the menu never loads; `menu_at` then stays at -1
        // and the comparison below fails.
        while (menu_at < 0.0 && tw.w().game_time() < 10.0) {
            // The small tolerance absorbs rounding in the summed frame times, which could
            // otherwise deliver the event a frame late.
            if (!delivered && tw.w().game_time() + 1e-9 >= r.flag_at) {
                fakes.network_a.latest().deliver_loaded();
                delivered = true;
            }
            tw.step();
            if (tw.w().scene_name() == "MainMenu") {
                menu_at = tw.w().game_time();
            }
        }
        EXPECT_NEAR(menu_at, r.menu_at, 1e-6);
    }
}

} // namespace
} // namespace wj
