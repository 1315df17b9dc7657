// The trail: its first points, expiry at exactly the lifetime, drift, one stored point per frame
// and the store distance.

#include "game/player/register.hpp"
#include "game/player/trailcontroler.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace wj {
namespace {

// Frames of a quarter second keep every time and drift exact in binary.
constexpr float quarter = 0.25f;

struct trail {
    explicit trail(vec3 at, float lifetime = 5.0f, float min_distance = 0.1f, vec3 velocity = {})
        : e(tw.w().create_entity("character", "Player")) {
        e.set_position(at);
        line = &e.add<line_display>();
        auto& t = e.add<trailcontroler>();
        t.lifetime = lifetime;
        t.minimumVertexDistance = min_distance;
        t.velocity = velocity;
    }
    const std::vector<vec3>& vertices() const { return line->vertices(); }

    testing::test_world tw{register_player_components};
    entity& e;
    line_display* line = nullptr;
};

TEST(Trailcontroler, FirstUpdateStoresAPointUnderTheHeadInWorldSpace) {
    trail t({-4.45f, -5.23f, 0.0f});
    EXPECT_TRUE(t.line->world_space());
    t.tw.step();
    ASSERT_EQ(t.vertices().size(), 2u);
    EXPECT_EQ(t.vertices()[0], t.e.position());
    EXPECT_EQ(t.vertices()[1], t.e.position());
    t.tw.step(10);
    EXPECT_EQ(t.vertices().size(), 2u); // at rest nothing more is stored
}

TEST(Trailcontroler, PointOfAgeExactlyLifetimeStaysThenIsReplaced) {
    // A far store distance: only the drift moves the stored point, and only expiry renews it.
    trail t({0.0f, 0.0f, 0.0f}, 1.0f, 100.0f, {0.0f, 1.0f, 0.0f});
    t.tw.step(1, quarter); // stored at time 0
    t.tw.step(4, quarter); // time 1.0: its age is exactly the lifetime
    ASSERT_EQ(t.vertices().size(), 2u);
    EXPECT_EQ(t.vertices()[1], (vec3{0.0f, -1.0f, 0.0f}));
    t.tw.step(1, quarter); // time 1.25: expired, and a fresh one stored at once
    ASSERT_EQ(t.vertices().size(), 2u);
    EXPECT_EQ(t.vertices()[1], (vec3{0.0f, 0.0f, 0.0f}));
}

TEST(Trailcontroler, StoredPointsDriftAgainstTheVelocityAndExpireFromTheOldestEnd) {
    // Each frame every stored point drifts 0.5 towards -x, which is farther than the store
    // distance, so the line streams away from the resting entity one point a frame.
    trail t({1.0f, 2.0f, 0.0f}, 1.0f, 0.4f, {2.0f, 0.0f, 0.0f});
    t.tw.step(12, quarter);
    // Stored at the last five frames (ages 0 to exactly 1.0), behind the head.
    ASSERT_EQ(t.vertices().size(), 6u);
    EXPECT_EQ(t.vertices()[0], (vec3{1.0f, 2.0f, 0.0f}));
    for (std::size_t i = 1; i < t.vertices().size(); ++i) {
        EXPECT_EQ(t.vertices()[i], (vec3{1.0f - 0.5f * static_cast<float>(i - 1), 2.0f, 0.0f})) << "vertex " << i;
    }
}

TEST(Trailcontroler, StoresOnlyBeyondTheDistanceAndAtMostOnePointAFrame) {
    struct row {
        float to_x;
        std::size_t vertices;
    };
    const row rows[] = {
        {1.5f, 2},                       // exactly the store distance
        {std::nextafter(1.5f, 2.0f), 3}, // just beyond it
        {40.0f, 3},                      // a long jump in one frame still stores one
    };
    for (const auto& r : rows) {
        trail t({1.0f, 0.0f, 0.0f}, 5.0f, 0.5f);
        t.tw.step();
        t.e.set_position({r.to_x, 0.0f, 0.0f});
        t.tw.step();
        ASSERT_EQ(t.vertices().size(), r.vertices) << "to " << r.to_x;
        EXPECT_EQ(t.vertices()[0], t.e.position()) << "to " << r.to_x;
        EXPECT_EQ(t.vertices()[1], r.vertices == 3 ? t.e.position() : (vec3{1.0f, 0.0f, 0.0f})) << "to " << r.to_x;
    }
}

TEST(Trailcontroler, WithoutALineDisplayTheFaultNamesTheEntity) {
    testing::test_world tw(register_player_components);
    auto& e = tw.w().create_entity("runner");
    e.add<trailcontroler>();
    tw.step(3);
    const auto logs = tw.logged();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("trailcontroler on entity \"runner\" needs a line display"), std::string::npos) << logs[0];
}

TEST(Trailcontroler, SceneFileSetsTheDesignFields) {
    testing::test_world tw(register_player_components);
    tw.add_template(R"({"template": "runner", "entities": [{"name": "runner", "components": [
        {"type": "line"},
        {"type": "trailcontroler", "lifetime": 0.5, "minimumVertexDistance": 0.2, "velocity": [0, 9, 0]}]}]})");
    entity* e = spawn(tw.template_named("runner"), {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    ASSERT_NE(e, nullptr);
    auto* t = e->get<trailcontroler>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->lifetime, 0.5f);
    EXPECT_EQ(t->minimumVertexDistance, 0.2f);
    EXPECT_EQ(t->velocity, (vec3{0.0f, 9.0f, 0.0f}));
}

} // namespace
} // namespace wj
