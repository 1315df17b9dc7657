// The end of a run: the stored scores, the retry button, the burst of the character, the
// clean-up of the course and the advert after every second run.

#include "tests/game/rings/rings_world.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wj {
namespace {

using nlohmann::json;

// Ends a run by a touch on a plain ring's border.
void end_run(testing::rings_world& tw, float at_y = 3.0f) {
    entity& border = tw.ring("ring border", "ringsborder", at_y, 1.0f);
    entity& character = tw.character(0.8f, at_y);
    tw.step();
    testing::rings_world::touch(border, character);
    tw.step(2);
}

TEST(DeathSequence, StoresTheLastScoreAndOnlyABetterBest) {
    struct row {
        std::optional<int> best_before;
        std::int32_t score;
        std::optional<int> best_written;
    };
    const row rows[] = {
        {std::nullopt, 0, std::nullopt}, // a first run at 0 stores no best
        {std::nullopt, 7, 7},
        {10, 10, std::nullopt}, // equal is not better
        {10, 3, std::nullopt},
        {10, 11, 11},
    };
    for (const auto& r : rows) {
        testing::rings_world tw;
        if (r.best_before) {
            tw.store().set_int("highscore", *r.best_before);
        }
        Global::Score = r.score;
        end_run(tw);
        std::map<std::string, std::vector<int>> writes;
        for (const auto& e : tw.events("store")) {
            writes[e["key"]].push_back(e["value"]);
        }
        EXPECT_EQ(writes["last"], std::vector<int>{r.score}) << "score " << r.score;
        EXPECT_EQ(writes["highscore"], r.best_written ? std::vector<int>{*r.best_written} : std::vector<int>{})
            << "score " << r.score;
        EXPECT_EQ(tw.store().get_int("highscore", 0), r.best_written.value_or(r.best_before.value_or(0)));
        EXPECT_EQ(Global::speed, 0.0f);
        EXPECT_TRUE(Global::gameover);
    }
}

TEST(DeathSequence, StopsAndStoresAtOnceThenBurstsAndClearsInTheNextFrame) {
    testing::rings_world tw;
    Global::Score = 12;
    entity& border = tw.ring("ring border", "ringsborder", 6.0f, 1.2f);
    tw.ring("ring", "rings", 6.0f, 1.2f);
    tw.ring("next ring", "rings", 11.0f, -0.7f);
    tw.tagged("arrow", 11.0f, -0.96f);
    tw.tagged("Coin", 14.0f, 4.4f);
    tw.tagged("Coin", 15.0f, 4.4f);
    tw.tagged("newPlayer", -5.23f, -0.4f); // not the character: it stays
    entity& character = tw.character(-0.4f, 5.75f);
    const entity_id character_id = character.id();
    tw.step();
    const std::int64_t frame = tw.w().frame_number();
    testing::rings_world::touch(border, character);
    tw.step(3);

    std::vector<json> seen;
    for (const auto& line : tw.trace_lines()) {
        json e = json::parse(line);
        if (e["event"] == "store" || e["event"] == "spawn" || e["event"] == "destroy") {
            seen.push_back(e);
        }
    }
    ASSERT_EQ(seen.size(), 3u + 15u + 7u);
    // At once, in the frame of the contact: the scores, then the retry button at its spot.
    EXPECT_EQ(seen[0]["key"], "last");
    EXPECT_EQ(seen[0]["value"], 12);
    EXPECT_EQ(seen[1]["key"], "highscore");
    EXPECT_EQ(seen[1]["value"], 12);
    EXPECT_EQ(seen[2]["event"], "spawn");
    EXPECT_EQ(seen[2]["template"], "retry");
    EXPECT_EQ(seen[2]["x"].get<float>(), 0.0f);
    EXPECT_EQ(seen[2]["y"].get<float>(), -4.5f);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i]["frame"], frame) << i;
    }
    // In the next frame: fifteen crumbs where the character was, then the character and the
    // course go at the end of that frame, rings first and coins last.
    for (std::size_t i = 3; i < 18; ++i) {
        EXPECT_EQ(seen[i]["frame"], frame + 1) << i;
        EXPECT_EQ(seen[i]["template"], "bit") << i;
        EXPECT_EQ(seen[i]["x"].get<float>(), -0.4f) << i;
        EXPECT_EQ(seen[i]["y"].get<float>(), 5.75f) << i;
    }
    const std::vector<std::string> gone_in_order = {"Player", "rings", "rings", "ringsborder", "arrow", "Coin", "Coin"};
    for (std::size_t i = 18; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i]["event"], "destroy") << i;
        EXPECT_EQ(seen[i]["frame"], frame + 1) << i;
        EXPECT_EQ(seen[i]["tag"], gone_in_order[i - 18]) << i;
    }
    EXPECT_EQ(seen[18]["id"], character_id);
    EXPECT_FALSE(tw.w().find_with_tag("newPlayer").empty());
}

TEST(DeathSequence, BurstsEveryCharacterIntoFifteenCrumbsOfItsOwn) {
    testing::rings_world tw;
    entity& border = tw.ring("ring border", "ringsborder", 2.0f);
    entity& one = tw.character(-4.45f, -5.23f);
    tw.character(2.25f, 1.5f);
    tw.step();
    testing::rings_world::touch(border, one);
    tw.step(2);
    std::map<std::pair<float, float>, int> crumbs;
    for (const auto& e : tw.events("spawn")) {
        if (e["template"] == "bit") {
            ++crumbs[{e["x"].get<float>(), e["y"].get<float>()}];
        }
    }
    const std::map<std::pair<float, float>, int> expected = {{{-4.45f, -5.23f}, 15}, {{2.25f, 1.5f}, 15}};
    EXPECT_EQ(crumbs, expected);
    EXPECT_TRUE(tw.w().find_with_tag("Player").empty());
}

TEST(DeathSequence, AsksForAnAdvertAfterEverySecondRun) {
    for (const bool controller : {true, false}) {
        testing::rings_world tw;
        if (controller) {
            tw.w().create_entity("end-of-run adverts").add<EngGameAdsController>();
        }
        const std::string asked = controller ? "showwwwwing 2" : "no end-of-run advert controller in the scene";
        std::vector<int> adverts;
        for (int run = 1; run <= 6; ++run) {
            const int before = tw.logged(asked);
            end_run(tw);
            adverts.push_back(tw.logged(asked) - before);
            Global::gameover = false; // what the retry button does
        }
        EXPECT_EQ(adverts, (std::vector<int>{0, 1, 0, 1, 0, 1}))
            << (controller ? "with" : "without") << " a controller";
        EXPECT_EQ(Global::PlaySessionCounterBeforeShowingAds, 0);
    }
}

// Contacts that reach the rings in one physics step: however many of them would be fatal, the
// run ends once, with one retry button, one "last" write and one step of the advert counter.
TEST(DeathSequence, OneRunEndsOnceWhateverTouchesInTheSameStep) {
    struct row {
        const char* what;
        bool arrowed;
        std::vector<const char*> touched; // ring entities, by name, in contact order
    };
    const row rows[] = {
        {"wrong-way part, then its rim", true, {"ring Part1", "ring Part1 border"}},
        {"rim, then the wrong-way part", true, {"ring Part1 border", "ring Part1"}},
        {"two rims of one plain ring", false, {"ring border", "ring border 2"}},
        {"rims of two plain rings", false, {"ring border", "other border"}},
    };
    for (const auto& r : rows) {
        for (int counter_before : {0, 1}) {
            testing::rings_world tw;
            tw.w().create_entity("end-of-run adverts").add<EngGameAdsController>();
            Global::PlaySessionCounterBeforeShowingAds = counter_before;
            Global::Score = 4;
            std::map<std::string, entity*> rings;
            if (r.arrowed) {
                rings["ring Part1"] = &tw.ring("ring Part1", "rings", 3.0f);
                rings["ring Part1 border"] = &tw.ring("ring Part1 border", "ringsborder", 3.0f);
                tw.tagged("arrow", 3.0f, -0.26f);
            } else {
                rings["ring border"] = &tw.ring("ring border", "ringsborder", 3.0f, 1.0f);
                rings["ring border 2"] = &tw.ring("ring border 2", "ringsborder", 3.0f, -1.0f);
                rings["other border"] = &tw.ring("other border", "ringsborder", 3.5f, 1.0f);
            }
            entity& character = tw.character(0.0f, 3.0f);
            tw.step();
            tw.run_for(0.45);      // past the arrow test
            cm::velocityx = -0.2f; // towards the left wall: the wrong way through a Part1
            for (const char* name : r.touched) {
                testing::rings_world::touch(*rings.at(name), character);
            }
            tw.step(3);

            EXPECT_EQ(tw.spawned("retry"), 1) << r.what;
            EXPECT_EQ(tw.spawned("bit"), 15) << r.what;
            int last_writes = 0;
            for (const auto& e : tw.events("store")) {
                last_writes += e["key"] == "last" ? 1 : 0;
            }
            EXPECT_EQ(last_writes, 1) << r.what;
            EXPECT_EQ(tw.logged("showwwwwing 2"), counter_before) << r.what;
            EXPECT_EQ(Global::PlaySessionCounterBeforeShowingAds, counter_before == 0 ? 1 : 0) << r.what;
        }
    }
}

} // namespace
} // namespace wj
