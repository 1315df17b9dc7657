// What a contact with a ring entity does: score 1, score 5, end the run, or nothing.

#include "tests/game/rings/rings_world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace wj {
namespace {

// Each test delivers contacts to ring entities by hand and reads the effect from Global, from the
// spawned templates or from the toucher itself. The table test sends each row through judge in a
// world of its own; judge builds the ring, the toucher and perhaps an arrow, lets time pass,
// touches and turns the change in score and run state into an outcome. The remaining tests cover
// what a row cannot express: collider kinds, the moment and height of the arrow test, the
// toucher's shrinking and how often the praise appears. Direction comes from cm::velocityx, so it
// is set before the touch it belongs to.
enum class outcome { nothing, plain_score, arrowed_score, end_of_run };

// Outcomes are compared as words so that a failing row prints "end of run" rather than a bare enum
// value. The return after the switch covers a value outside the enumerators.
const char* text(outcome o) {
    switch (o) {
    case outcome::nothing:
        return "nothing";
    case outcome::plain_score:
        return "plain score";
    case outcome::arrowed_score:
        return "arrowed score";
    case outcome::end_of_run:
        return "end of run";
    }
    return "?";
}

// One row of the table. The name and tag go to the ring entity and other_tag to the toucher; with
// arrowed set, an arrow stands at the ring's height, and only then does Part1 or Part2 in the name
// decide which way is right.
struct contact {
    const char* what;
    bool arrowed;
    const char* name;
    const char* tag;
    const char* other_tag;
    // Its sign is the direction of the judged contact: Part1 wants it above zero, Part2 below. The
    // earlier contact made for scored_before uses a value of its own.
    float velocityx;
    bool scored_before; // a first contact the right way has scored already
    outcome expected;
};

// What the contact did, read off the run state, the message spawns and the retry button.
outcome judge(testing::rings_world& tw, const contact& c) {
    entity& ring = tw.ring(c.name, c.tag, 3.0f);
    entity& toucher = tw.character(-0.5f, 3.0f, c.other_tag);
    if (c.arrowed) {
        tw.tagged("arrow", 3.0f, -0.26f);
    }
    // The wait matters even for rows without an arrow, so plain and arrowed rings are judged at
    // the same age. At 0.3 s a ring beside an arrow still counts as plain, as a later test shows.
    tw.step();
    tw.run_for(0.45); // past the arrow test
    // Without the check that this first contact scores, a ring that can never score would also
    // pass the "scored already" rows.
    if (c.scored_before) {
        const std::int32_t before = Global::Score;
        cm::velocityx = std::string(c.name).find("Part2") != std::string::npos ? -0.2f : 0.2f;
        testing::rings_world::touch(ring, toucher);
        EXPECT_GT(Global::Score, before) << c.what << ": the first contact should have scored";
    }
    // Baselines are taken after any earlier contact, so only the judged one counts: an arrowed
    // ring that has scored starts from 5, and a second touch that does nothing leaves 5 - 5 = 0
    // gained.
    const std::int32_t score = Global::Score;
    const int messages = tw.spawned("msg");
    cm::velocityx = c.velocityx;
    testing::rings_world::touch(ring, toucher);
    const std::int32_t gained = Global::Score - score;
    const int shown = tw.spawned("msg") - messages;
    // The end of the run is looked at before the score, and gained must be 0 here, so a contact
    // that both scores and ends the run fails instead of passing as either.
    if (Global::gameover) {
        EXPECT_EQ(Global::speed, 0.0f) << c.what;
        EXPECT_EQ(tw.spawned("retry"), 1) << c.what;
        EXPECT_EQ(gained, 0) << c.what;
        return outcome::end_of_run;
    }
    if (gained == 5) {
        EXPECT_EQ(shown, 1) << c.what << ": an arrowed score always shows the praise";
        return outcome::arrowed_score;
    }
    // The number of messages is left unchecked here because a plain score shows the praise only by
    // chance.
    if (gained == 1) {
        return outcome::plain_score;
    }
    // Catches gains that match no outcome: a contact worth 2 would otherwise be returned as
    // nothing.
    EXPECT_EQ(gained, 0) << c.what;
    EXPECT_EQ(shown, 0) << c.what;
    return outcome::nothing;
}

TEST(RingsBehavior, DecidesEachContactByTheTable) {
    // The rows at velocity 0 pin the boundary: on an arrowed ring, rest counts as the wrong way
    // for both Part1 and Part2. Border rows use the right direction for their name, to show that
    // it does not save the run.
    const contact rows[] = {
        // Plain rings: the toucher's tag, then this entity's tag, then whether it scored.
        {"1 plain, not the character", false, "ring", "rings", "Coin", 0.0f, false, outcome::nothing},
        {"1 plain border, not the character", false, "ring", "ringsborder", "newPlayer", 0.0f, false, outcome::nothing},
        {"2 plain border", false, "ring", "ringsborder", "Player", 0.0f, false, outcome::end_of_run},
        {"3 plain part", false, "ring", "rings", "Player", 0.0f, false, outcome::plain_score},
        {"3 plain part named for an arrow", false, "ring Part1", "rings", "Player", -0.3f, false, outcome::plain_score},
        {"4 plain part scored already", false, "ring", "rings", "Player", 0.0f, true, outcome::nothing},
        {"5 plain, other tag", false, "ring", "arrow", "Player", 0.0f, false, outcome::nothing},
        // Arrowed rings: the name, then the tag, then the direction, then whether it scored.
        {"6 Part1 border", true, "ring Part1", "ringsborder", "Player", 0.3f, false, outcome::end_of_run},
        // An arrowed ring judges the character alone: another box neither scores nor ends the run.
        {"6 Part1 border, a coin", true, "ring Part1", "ringsborder", "Coin", 0.3f, false, outcome::nothing},
        {"6 Part1 border, a scored ring's border", true, "ring Part1", "ringsborder", "ringsborder", -0.3f, false,
         outcome::nothing},
        {"7 Part1 towards +x, not the character", true, "ring Part1", "rings", "newPlayer", 0.3f, false,
         outcome::nothing},
        {"9 Part1 towards -x, not the character", true, "ring Part1", "rings", "newPlayer", -0.3f, false,
         outcome::nothing},
        {"7 Part1 crossed towards +x", true, "ring Part1", "rings", "Player", 0.3f, false, outcome::arrowed_score},
        {"8 Part1 scored already", true, "ring Part1", "rings", "Player", 0.3f, true, outcome::nothing},
        {"9 Part1 at rest", true, "ring Part1", "rings", "Player", 0.0f, false, outcome::end_of_run},
        {"9 Part1 towards -x", true, "ring Part1", "rings", "Player", -0.3f, false, outcome::end_of_run},
        {"9 Part1 wrong way after scoring", true, "ring Part1", "rings", "Player", -0.3f, true, outcome::end_of_run},
        {"10 Part1, other tag", true, "ring Part1", "Coin", "Player", 0.3f, false, outcome::nothing},
        {"11 Part2 border", true, "ring Part2", "ringsborder", "Player", -0.3f, false, outcome::end_of_run},
        {"12 Part2 crossed towards -x", true, "ring Part2", "rings", "Player", -0.3f, false, outcome::arrowed_score},
        {"13 Part2 scored already", true, "ring Part2", "rings", "Player", -0.3f, true, outcome::nothing},
        {"14 Part2 at rest", true, "ring Part2", "rings", "Player", 0.0f, false, outcome::end_of_run},
        {"14 Part2 towards +x", true, "ring Part2", "rings", "Player", 0.3f, false, outcome::end_of_run},
        {"15 Part2, other tag", true, "ring Part2", "", "Player", -0.3f, false, outcome::nothing},
        {"11 Part2 border, a coin", true, "ring Part2", "ringsborder", "Coin", -0.3f, false, outcome::nothing},
        {"14 Part2 towards +x, not the character", true, "ring Part2", "rings", "Coin", 0.3f, false, outcome::nothing},
        {"16 arrowed, no direction in the name", true, "ring", "rings", "Player", 0.3f, false, outcome::nothing},
        {"16 arrowed border, no direction", true, "ring", "ringsborder", "Player", 0.3f, false, outcome::nothing},
        {"both names count as Part1, +x", true, "ringPart2Part1", "rings", "Player", 0.3f, false,
         outcome::arrowed_score},
        {"both names count as Part1, -x", true, "ringPart2Part1", "rings", "Player", -0.3f, false, outcome::end_of_run},
    };
    for (const auto& row : rows) {
        testing::rings_world tw;
        // The std::string makes this a comparison of characters; two const char pointers would be
        // compared by address.
        EXPECT_EQ(text(judge(tw, row)), std::string(text(row.expected))) << row.what;
    }
}

// The toucher carries the Player tag, so a box in place of these colliders would score on the
// plain part and end the run on the border. Both passes share one world, and the checks at the end
// cover all their contacts together.
TEST(RingsBehavior, OnlyABoxColliderMakesAContact) {
    testing::rings_world tw;
    entity& part = tw.ring("ring Part1", "rings", 3.0f);
    entity& border = tw.ring("ring Part1", "ringsborder", 3.0f);
    tw.tagged("arrow", 3.0f);
    entity& character = tw.w().create_entity("character", "Player");
    auto& circle = character.add<circle_collider>();
    auto& outline = character.add<polygon_collider>();
    auto& edge = character.add<edge_collider>();
    tw.step();
    // The first pass comes before the arrow test, while the rings are plain; the second waits 0.45
    // s so that they are arrowed.
    for (const bool arrowed : {false, true}) {
        if (arrowed) {
            tw.run_for(0.45);
        }
        // The casts give the braced list a single element type, which the range loop needs to
        // deduce it.
        for (collider* c :
             {static_cast<collider*>(&circle), static_cast<collider*>(&outline), static_cast<collider*>(&edge)}) {
            cm::velocityx = -0.3f; // the wrong way for an arrowed Part1
            testing::rings_world::touch(part, *c);
            testing::rings_world::touch(border, *c);
        }
    }
    EXPECT_EQ(Global::Score, 0);
    EXPECT_FALSE(Global::gameover);
    EXPECT_EQ(tw.spawned("retry"), 0);
}

// The name and the arrow's height would both make this ring arrowed, so only the time of the
// crossing keeps it plain. A score of 1, not 5, shows which rule was applied.
TEST(RingsBehavior, RingCrossedBeforeItsArrowTestIsPlain) {
    testing::rings_world tw;
    entity& part = tw.ring("ring Part1", "rings", 3.0f);
    entity& character = tw.character(0.0f, 3.0f);
    tw.tagged("arrow", 3.0f);
    tw.step();
    tw.run_for(0.3);
    cm::velocityx = -0.3f; // would be fatal on the arrowed ring
    testing::rings_world::touch(part, character);
    EXPECT_EQ(Global::Score, 1);
    EXPECT_FALSE(Global::gameover);
}

// The heights are compared exactly. With any tolerance this ring would become arrowed, and the
// crossing at -0.3 would end the run instead of scoring 1.
TEST(RingsBehavior, ArrowAtAnotherHeightLeavesTheRingPlain) {
    testing::rings_world tw;
    entity& part = tw.ring("ring Part1", "rings", 3.0f);
    entity& character = tw.character(0.0f, 3.0f);
    // The nearest float above the ring's height is not the same height.
    tw.tagged("arrow", std::nextafter(3.0f, 4.0f));
    tw.step();
    tw.run_for(0.45);
    cm::velocityx = -0.3f;
    testing::rings_world::touch(part, character);
    EXPECT_EQ(Global::Score, 1);
    EXPECT_FALSE(Global::gameover);
}

TEST(RingsBehavior, EndingContactShrinksTheToucherAway) {
    testing::rings_world tw;
    entity& border = tw.ring("ring Part1", "ringsborder", 3.0f);
    tw.tagged("arrow", 3.0f);
    entity& character = tw.character(0.0f, 3.0f);
    tw.step();
    tw.run_for(0.45);
    // No velocity is set, since a border ends the run whichever way the character moves.
    testing::rings_world::touch(border, character);
    // Out of the burst's reach (it takes the active characters), so the shrink shows to its end.
    character.set_active(false);
    tw.run_for(0.15);
    // At 0.15 s the scale must lie strictly between full size and nothing; 0.2 s later, at 0.35 s,
    // it must be exactly zero.
    EXPECT_GT(character.local_scale().x, 0.0f);
    EXPECT_LT(character.local_scale().x, 1.0f);
    tw.run_for(0.2);
    EXPECT_EQ(character.local_scale(), (vec3{0.0f, 0.0f, 0.0f}));
}

// The world is not stepped between touches, so no arrow test comes into play. Each pass makes a
// new ring, because one that has scored gives nothing on a second touch.
TEST(RingsBehavior, PlainScoreShowsThePraiseOnAboutOneRingInFour) {
    testing::rings_world tw;
    entity& character = tw.character(0.0f, 3.0f);
    constexpr int rings = 400;
    for (int i = 0; i < rings; ++i) {
        entity& part = tw.ring("ring", "rings", 3.0f + static_cast<float>(i));
        testing::rings_world::touch(part, character);
    }
    // A gain of exactly 1 per ring confirms that the praise is counted over 400 scoring contacts.
    EXPECT_EQ(Global::Score, rings);
    const int shown = tw.spawned("msg");
    // One in four on average: 100, give or take five standard deviations of about 8.7.
    EXPECT_GT(shown, 55);
    EXPECT_LT(shown, 145);
    // The praise has a fixed place, whatever the ring's height: the last ring, at 402, still shows
    // it at 0.4, 2.45.
    for (const auto& e : tw.events("spawn")) {
        if (e["template"] == "msg") {
            EXPECT_EQ(e["x"].get<float>(), 0.4f);
            EXPECT_EQ(e["y"].get<float>(), 2.45f);
        }
    }
}

} // namespace
} // namespace wj
