// The coin: a touch by the character's box scores it, bursts it into crumbs and shows its bonus
// beside it; it falls with the course and goes below its limit.

#include "game/platform/display.hpp"
#include "game/platform/physics.hpp"
#include "game/run/Global.hpp"
#include "tests/game/rings/pickup_world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace wj {
namespace {

using testing::coin_angles;
using testing::pickup_world;

// Coins from the game's template are touched by hand through pickup_world, and the results are
// read from Global, the log and the entities left in the world. A pickup takes effect at once,
// while the coin itself is only marked as dying and leaves on the next step. The tests therefore
// check score, crumbs and bonus before stepping, and the coin's removal afterwards. Falling is
// checked apart from contacts, with a single step of chosen length.
constexpr float dt = 1.0f / 60.0f;

TEST(CoinPickup, ScoresBurstsAndShowsItsBonusBesideTheCoin) {
    // The bonus depends on an exact x: at 4.4 it appears one unit inwards and two up, at 0.6 one
    // unit outwards at the same height, mirrored for negative x. The neighbouring float already
    // gives none.
    struct row {
        float x;
        bool bonus;
        // Offset from the coin to its bonus: a coin at 4.4, 3.5 puts it at 3.4, 5.5. Not read when
        // bonus is false.
        float dx, dy;
    };
    const row rows[] = {
        {-4.4f, true, 1.0f, 2.0f},
        {4.4f, true, -1.0f, 2.0f},
        {-0.6f, true, -1.0f, 0.0f},
        {0.6f, true, 1.0f, 0.0f},
        {0.0f, false, 0, 0},
        {-4.45f, false, 0, 0},
        {std::nextafter(0.6f, 1.0f), false, 0, 0},
        {std::nextafter(-4.4f, 0.0f), false, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("coin at x " + std::to_string(r.x));
        pickup_world pw;
        // Starting above zero shows that a pickup adds to the totals: 7 + 2 = 9 points and 3 + 1 =
        // 4 stars.
        Global::Score = 7;
        Global::stars = 3;
        // Off the plane, to show that what the coin leaves is placed in it.
        entity& coin = pw.coin_at(r.x, 3.5f, 0.25f);
        // Kept because the step below removes the coin, after which the reference must not be
        // used.
        const entity_id coin_id = coin.id();
        pickup_world::touch(coin, pw.toucher("Player"));

        EXPECT_EQ(Global::stars, 4);
        EXPECT_EQ(Global::Score, 9);
        const auto crumbs = pw.named("crumb");
        ASSERT_EQ(crumbs.size(), 4u);
        for (const entity* c : crumbs) {
            EXPECT_EQ(c->position(), (vec3{r.x, 3.5f, 0.0f}));
            EXPECT_EQ(c->angles(), coin_angles);
        }
        const auto bonus = pw.named("bonus");
        // Must be an ASSERT: going on with an empty list would index past its end.
        ASSERT_EQ(bonus.size(), r.bonus ? 1u : 0u);
        if (r.bonus) {
            EXPECT_FLOAT_EQ(bonus[0]->position().x, r.x + r.dx);
            EXPECT_FLOAT_EQ(bonus[0]->position().y, 3.5f + r.dy);
            EXPECT_EQ(bonus[0]->position().z, 0.0f);
            EXPECT_EQ(bonus[0]->angles(), coin_angles);
        }
        EXPECT_TRUE(coin.dying());
        EXPECT_EQ(pw.logs_of("coin collected"), 1u);
        pw.tw().step(1, dt);
        EXPECT_EQ(pw.tw().w().find(coin_id), nullptr);
    }
}

// The first touch only marks the coin as dying, so a second one before the next step pays out in
// full again: 2 + 2 points, 4 + 4 crumbs.
TEST(CoinPickup, TwoContactsInOneFrameAreTwoPickups) {
    pickup_world pw;
    entity& coin = pw.coin_at(4.4f, 10.0f);
    collider& player = pw.toucher("Player");
    pickup_world::touch(coin, player);
    pickup_world::touch(coin, player);
    EXPECT_EQ(Global::stars, 2);
    EXPECT_EQ(Global::Score, 4);
    EXPECT_EQ(pw.named("crumb").size(), 8u);
    EXPECT_EQ(pw.named("bonus").size(), 2u);
    EXPECT_EQ(pw.logs_of("coin collected"), 2u);
}

// Every row differs from a valid pickup in the tag or the collider kind alone; "player" shows that
// case matters.
TEST(CoinPickup, IgnoresAnythingButThePlayersBox) {
    struct row {
        const char* tag;
        collider_kind kind;
    };
    const row rows[] = {
        {"Player", collider_kind::circle}, {"Player", collider_kind::polygon}, {"Player", collider_kind::edge},
        {"newPlayer", collider_kind::box}, {"player", collider_kind::box},     {"", collider_kind::box},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string("tag \"") + r.tag + "\", kind " + std::to_string(static_cast<int>(r.kind)));
        pickup_world pw;
        // At this x a real pickup would leave a bonus, so finding none means something.
        entity& coin = pw.coin_at(-4.4f, 10.0f);
        pickup_world::touch(coin, pw.toucher(r.tag, r.kind));
        EXPECT_EQ(Global::stars, 0);
        EXPECT_EQ(Global::Score, 0);
        EXPECT_TRUE(pw.named("crumb").empty());
        EXPECT_TRUE(pw.named("bonus").empty());
        EXPECT_FALSE(coin.dying());
        EXPECT_EQ(pw.logs_of("coin collected"), 0u);
    }
}

TEST(CoinPickup, OnlyTheCollidersOwnEntityTagCounts) {
    // A box on a child of the character's body is not the character's box.
    pickup_world pw;
    entity& coin = pw.coin_at(0.6f, 10.0f);
    entity& player = pw.tw().w().create_entity("character", "Player");
    // With the body on the tagged parent, looking the tag up through the body or the parent would
    // wrongly collect the coin.
    player.add<rigid_body>();
    entity& part = pw.tw().w().create_entity("character part");
    part.set_parent(&player);
    pickup_world::touch(coin, part.add<box_collider>());
    EXPECT_EQ(Global::stars, 0);
    EXPECT_FALSE(coin.dying());
}

TEST(CoinPickup, CoinFallsWithTheCourseAndLeavesBelowItsLimit) {
    pickup_world pw;
    Global::speed = 6.0f;
    entity& high = pw.coin_at(4.4f, 10.0f);
    // Only the id is kept, as this coin is gone after the step: -12.95 - 0.12 = -13.07 lies below
    // the limit.
    const entity_id low = pw.coin_at(4.4f, -12.95f).id();
    pw.tw().step(1, 0.02f); // a step of 0.12
    EXPECT_FLOAT_EQ(high.position().y, 9.88f);
    EXPECT_EQ(high.position().x, 4.4f);
    EXPECT_EQ(pw.tw().w().find(low), nullptr);
}

} // namespace
} // namespace wj
