// Coins and their effects, built from the game's own templates: the pickup and what it leaves,
// the bonus indication, the crumbs' burst, and the timed fade-out.

#include "engine/core/random_source.hpp"
#include "game/platform/display.hpp"
#include "game/platform/physics.hpp"
#include "game/rings/fadeanddestoyoncreating.hpp"
#include "game/rings/register_pickups.hpp"
#include "game/run/Global.hpp"
#include "game/run/register.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace wj {
namespace {

constexpr float dt = 1.0f / 60.0f;
constexpr vec3 coin_angles{0.0f, 0.0f, 25.0f};

class pickup_world {
public:
    pickup_world()
        : tw_([](component_registry& r) {
              register_run_components(r);
              register_pickup_components(r);
          }) {
        Global::reset_to_process_start();
        for (const char* file : {"crumb.json", "bonus.json", "coin.json"}) {
            add_asset_template(file);
        }
    }
    ~pickup_world() { Global::reset_to_process_start(); }
    pickup_world(const pickup_world&) = delete;
    pickup_world& operator=(const pickup_world&) = delete;

    testing::test_world& tw() { return tw_; }

    entity& coin_at(float x, float y, float z = 0.0f) {
        return *spawn(tw_.template_named("coin"), {x, y, z}, coin_angles);
    }

    /// A toucher: a box (or other kind of) collider on an entity with this tag.
    collider& toucher(const std::string& tag, collider_kind kind = collider_kind::box) {
        entity& e = tw_.w().create_entity("toucher " + tag, tag);
        switch (kind) {
        case collider_kind::box:
            return e.add<box_collider>();
        case collider_kind::polygon:
            return e.add<polygon_collider>();
        case collider_kind::circle:
            return e.add<circle_collider>();
        case collider_kind::edge:
            return e.add<edge_collider>();
        }
        throw std::logic_error("no such collider kind");
    }

    /// A trigger contact beginning, as the physics stage reports it to the coin.
    static void touch(entity& coin, collider& other) {
        for (const auto& c : coin.components()) {
            c->on_trigger_begin(other);
        }
    }

    std::vector<entity*> named(const std::string& name) {
        std::vector<entity*> out;
        for (const auto& e : tw_.w().entities()) {
            if (e->name() == name && !e->dying()) {
                out.push_back(e.get());
            }
        }
        return out;
    }

    std::size_t logs_of(const std::string& text) {
        const std::string key = "\"text\":\"" + text + "\"";
        const auto logs = tw_.trace_events("log");
        return static_cast<std::size_t>(
            std::count_if(logs.begin(), logs.end(), [&](const std::string& l) { return l.find(key) != l.npos; }));
    }

private:
    void add_asset_template(const std::string& file) { tw_.add_asset_template(file); }

    testing::test_world tw_;
};

TEST(CoinPickup, ScoresBurstsAndShowsItsBonusBesideTheCoin) {
    struct row {
        float x;
        bool bonus;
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
        Global::Score = 7;
        Global::stars = 3;
        // Off the plane, to show that what the coin leaves is placed in it.
        entity& coin = pw.coin_at(r.x, 3.5f, 0.25f);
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
    const entity_id low = pw.coin_at(4.4f, -12.95f).id();
    pw.tw().step(1, 0.02f); // a step of 0.12
    EXPECT_FLOAT_EQ(high.position().y, 9.88f);
    EXPECT_EQ(high.position().x, 4.4f);
    EXPECT_EQ(pw.tw().w().find(low), nullptr);
}

TEST(BonusIndication, PopsUpFollowsTheCourseAndGoesAfterEightTenths) {
    for (const float speed : {0.0f, 9.0f}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        pickup_world pw;
        Global::speed = speed;
        entity& b = *spawn(pw.tw().template_named("bonus"), {1.0f, 2.0f, 0.0f}, {});
        const entity_id id = b.id();
        const sprite& art = *b.get<sprite>();
        EXPECT_EQ(b.local_scale(), (vec3{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(art.tint.a, 0.0f);

        float peak = 0.0f;
        float last = 0.0f;
        float alpha = 0.0f;
        float fall = 0.0f;
        for (int i = 0; i < 120; ++i) {
            pw.tw().step(1, dt);
            fall += speed * dt;
            if (pw.tw().w().find(id) == nullptr) {
                break;
            }
            last = b.local_scale().x;
            peak = std::max(peak, last);
            alpha = std::max(alpha, art.tint.a);
            EXPECT_NEAR(b.position().y, 2.0f - fall, 1e-4f);
            EXPECT_EQ(b.position().x, 1.0f);
        }
        // It grows to 1.2 and fades in fully, then shrinks to nothing and goes at 0.8 s.
        ASSERT_EQ(pw.tw().w().find(id), nullptr);
        EXPECT_NEAR(pw.tw().w().game_time(), 0.8, 1e-6);
        EXPECT_GT(peak, 1.19f);
        EXPECT_LE(peak, 1.2f);
        EXPECT_LT(last, 0.05f);
        EXPECT_EQ(alpha, 1.0f);
    }
}

TEST(Crumb, TakesASizeAndAnImpulseWithinTheirRanges) {
    pickup_world pw;
    engine_random().reseed(5);
    std::vector<entity*> crumbs;
    for (int i = 0; i < 200; ++i) {
        crumbs.push_back(spawn(pw.tw().template_named("crumb"), {0.0f, 0.0f, 0.0f}, {}));
    }
    pw.tw().step(1, dt); // their first frame
    float least_size = 1.0f, most_size = 0.0f, least_force = 0.0f, most_force = 0.0f;
    int same_both_ways = 0;
    for (const entity* c : crumbs) {
        const vec3 s = c->local_scale();
        EXPECT_EQ(s.x, s.y);
        EXPECT_EQ(s.x, s.z);
        EXPECT_GE(s.x, 0.4f);
        EXPECT_LE(s.x, 0.9f);
        const rigid_body& body = *c->get<rigid_body>();
        const float fx = body.velocity.x * body.mass;
        const float fy = body.velocity.y * body.mass;
        for (const float f : {fx, fy}) {
            EXPECT_GE(f, -50.0f - 1e-3f);
            EXPECT_LE(f, 50.0f + 1e-3f);
        }
        least_size = std::min(least_size, s.x);
        most_size = std::max(most_size, s.x);
        least_force = std::min({least_force, fx, fy});
        most_force = std::max({most_force, fx, fy});
        same_both_ways += fx == fy ? 1 : 0;
    }
    // Each crumb draws on its own: the burst spreads over the whole ranges.
    EXPECT_LT(least_size, 0.45f);
    EXPECT_GT(most_size, 0.85f);
    EXPECT_LT(least_force, -45.0f);
    EXPECT_GT(most_force, 45.0f);
    EXPECT_EQ(same_both_ways, 0);
}

TEST(FadeOut, FadesAfterTwoSecondsAndGoesFourSecondsAfterItsFirstFrame) {
    for (const bool with_sprite : {true, false}) {
        SCOPED_TRACE(with_sprite ? "with a sprite" : "without a sprite");
        pickup_world pw;
        entity& e = pw.tw().w().create_entity("fading");
        sprite* art = with_sprite ? &e.add<sprite>() : nullptr;
        e.add<fadeanddestoyoncreating>();
        const entity_id id = e.id();
        pw.tw().step(1, dt); // the first frame, at time 0
        pw.tw().run_for(1.95, dt);
        if (art != nullptr) {
            EXPECT_EQ(art->tint.a, 1.0f);
        }
        pw.tw().run_for(1.0, dt);
        if (art != nullptr) {
            EXPECT_GT(art->tint.a, 0.0f);
            EXPECT_LT(art->tint.a, 1.0f);
        }
        pw.tw().run_for(1.0, dt);
        ASSERT_NE(pw.tw().w().find(id), nullptr);
        pw.tw().run_for(0.05 + dt, dt);
        EXPECT_EQ(pw.tw().w().find(id), nullptr);
    }
}

} // namespace
} // namespace wj
