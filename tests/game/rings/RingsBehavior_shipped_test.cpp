// The ring pairs as the game ships them: each pair spawns as one ring at one height, it accepts
// the crossing its arrow points to, and a scored ring leaves nothing behind.

#include "game/platform/scene_graph.hpp"
#include "game/player/cm.hpp"
#include "game/presentation/register.hpp"
#include "game/rings/RingsBehavior.hpp"
#include "game/rings/register.hpp"
#include "game/rings/register_pickups.hpp"
#include "game/run/Global.hpp"
#include "game/run/register.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace wj {
namespace {

void register_kinds(component_registry& r) {
    register_run_components(r);
    register_pickup_components(r);
    register_presentation_components(r);
    register_rings_components(r);
}

// A world with the shipped templates of the rings and of what they name.
class shipped {
public:
    shipped() {
        // What the ring templates name first, then the rings.
        for (const char* file : {"praise_message", "retry_button", "player_crumb", "arrow", "ringpair1_back",
                                 "ringpair1_top", "ringpair2_back", "ringpair2_top", "crumb", "bonus", "coin"}) {
            tw.add_asset_template(file);
        }
    }
    shipped(const shipped&) = delete;
    shipped& operator=(const shipped&) = delete;

    struct ring {
        entity* part = nullptr;
        entity* border = nullptr;
    };

    // Places a pair as the spawner does: back, then top, at one spot, and the arrow beside it
    // turned as the spawner turns it for that pair.
    ring place(int pair, vec3 at, bool with_arrow) {
        const std::string stem = "ringpair" + std::to_string(pair);
        spawn(tw.template_named(stem + "_back"), at, {});
        spawn(tw.template_named(stem + "_top"), at, {});
        if (with_arrow) {
            arrow =
                spawn(tw.template_named("arrow"), {at.x - 0.26f, at.y, 0.0f}, {0.0f, 0.0f, pair == 1 ? -150.0f : 0.0f});
        }
        ring r;
        for (const auto& e : tw.w().entities()) {
            if (e->get<RingsBehavior>() == nullptr) {
                continue;
            }
            EXPECT_EQ(e->parent(), nullptr) << e->name();
            EXPECT_EQ(e->position().y, at.y) << e->name();
            if (e->tag() == "rings") {
                EXPECT_EQ(r.part, nullptr) << "one ring part per ring";
                r.part = e.get();
            } else if (e->tag() == "ringsborder") {
                // A second border would outlive the scored ring and end the run further down.
                EXPECT_EQ(r.border, nullptr) << "one border per ring";
                r.border = e.get();
            }
        }
        EXPECT_NE(r.part, nullptr);
        EXPECT_NE(r.border, nullptr);
        return r;
    }

    entity& character(vec3 at) {
        entity& e = tw.w().create_entity("character", "Player");
        e.set_position(at);
        e.add<box_collider>().size = {0.9f, 0.9f};
        return e;
    }

    testing::test_world tw{register_kinds};
    entity* arrow = nullptr;
};

TEST(ShippedRings, EachPairAcceptsTheCrossingItsArrowPointsTo) {
    for (const int pair : {1, 2}) {
        for (const bool along_the_arrow : {true, false}) {
            shipped s;
            Global::speed = 0.0f;
            const auto r = s.place(pair, {0.7f, 13.0f, 0.0f}, true);
            ASSERT_NE(s.arrow, nullptr);
            entity& c = s.character({0.7f, 13.0f, 0.0f});
            s.tw.step();
            s.tw.run_for(0.45);
            // The arrow's art points along its own x axis.
            const float points_to = s.arrow->right().x;
            ASSERT_GT(std::abs(points_to), 0.5f);
            cm::velocityx = along_the_arrow == (points_to > 0.0f) ? 0.2f : -0.2f;
            r.part->get<RingsBehavior>()->on_trigger_begin(*c.get<box_collider>());
            const char* what = along_the_arrow ? "along the arrow" : "against the arrow";
            EXPECT_EQ(Global::Score, along_the_arrow ? 5 : 0) << "pair " << pair << ", " << what;
            EXPECT_EQ(Global::gameover, !along_the_arrow) << "pair " << pair << ", " << what;
        }
    }
}

TEST(ShippedRings, ScoredRingLeavesNothingThatCouldEndTheRun) {
    for (const int pair : {1, 2}) {
        shipped s;
        // At level 1 the top ring takes a random size and its border must match it.
        Global::level = 1;
        Global::speed = 9.0f;
        const auto r = s.place(pair, {-0.4f, -4.0f, 0.0f}, false);
        entity& c = s.character({-0.4f, -5.23f, 0.0f});
        s.tw.step();
        EXPECT_EQ(r.part->local_scale(), r.border->local_scale()) << "pair " << pair;
        r.part->get<RingsBehavior>()->on_trigger_begin(*c.get<box_collider>());
        EXPECT_EQ(Global::Score, 1) << "pair " << pair;
        // Long enough for a leftover to fall far below the character.
        s.tw.run_for(3.0);
        EXPECT_TRUE(s.tw.w().find_with_tag("rings").empty()) << "pair " << pair;
        EXPECT_TRUE(s.tw.w().find_with_tag("ringsborder").empty()) << "pair " << pair;
        EXPECT_FALSE(Global::gameover) << "pair " << pair;
    }
}

// Just after an arrowed ring scores, its border grows for a tenth of a second before it loses its
// colliders; a coin beside it touches it then. The coin is no character: the run goes on.
TEST(ShippedRings, CoinAgainstAGrowingArrowedBorderEndsNothing) {
    for (const int pair : {1, 2}) {
        shipped s;
        Global::speed = 0.0f;
        const auto r = s.place(pair, {0.7f, 13.0f, 0.0f}, true);
        entity* coin = spawn(s.tw.template_named("coin"), {0.6f, 13.0f, 0.0f}, {});
        ASSERT_NE(coin, nullptr);
        entity& c = s.character({0.7f, 13.0f, 0.0f});
        s.tw.step();
        s.tw.run_for(0.45);
        cm::velocityx = s.arrow->right().x > 0.0f ? 0.2f : -0.2f;
        r.part->get<RingsBehavior>()->on_trigger_begin(*c.get<box_collider>());
        ASSERT_EQ(Global::Score, 5) << "pair " << pair;
        s.tw.step(); // the border is growing now
        int colliders = 0;
        for (auto* col : coin->get_all<collider>()) {
            ++colliders;
            r.border->get<RingsBehavior>()->on_trigger_begin(*col);
        }
        EXPECT_GT(colliders, 0) << "the coin must be collectable";
        s.tw.step(2);
        EXPECT_FALSE(Global::gameover) << "pair " << pair;
        EXPECT_EQ(Global::Score, 5) << "pair " << pair;
    }
}

// Perfect-bot runs from the menu whose first run an arrowed ring used to end when the growing
// border of the ring just scored beside it touched its rim: each now plays on past that frame,
// and every end is the character's own doing.
TEST(ShippedRings, NoBoxButTheCharacterEndsARunOnAnArrowedRing) {
    struct seeded {
        int seed;
        int ended_before; // the frame the old rule ended the first run at
    };
    const seeded runs[] = {{416, 2921}, {99, 3570}, {1323, 3806}, {1743, 1952}};
    for (const seeded& r : runs) {
        const auto trace = testing::scratch_file("arrowed", "seed" + std::to_string(r.seed) + ".jsonl");
        const std::string cmd = testing::game_binary() + " --headless --quiet --scene MainMenu --bot --bot-skill 1" +
                                " --seconds 90 --seed " + std::to_string(r.seed) + " --data-dir " +
                                testing::scratch_file("arrowed", "data").string() + " --trace " + trace.string();
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream in(trace);
        std::string line;
        int first_end = -1;
        while (std::getline(in, line)) {
            const auto j = nlohmann::json::parse(line);
            if (j["event"] != "run_end") {
                continue;
            }
            const std::string cause = j["cause"];
            EXPECT_TRUE(cause == "border" || cause == "wrong_way" || cause == "missed_ring")
                << "seed " << r.seed << ": " << line;
            if (first_end < 0) {
                first_end = j["frame"];
            }
        }
        EXPECT_GT(first_end, r.ended_before) << "seed " << r.seed << " (-1: no end in 90 s)";
    }
}

} // namespace
} // namespace wj
