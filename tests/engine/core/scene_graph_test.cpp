// Entities, tags, transforms, templates and scene loads.

#include "game/platform/frame_loop.hpp"
#include "game/platform/scene_graph.hpp"
#include "game/platform/scenes.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace wj {
namespace {

// Drives a test world through its public calls and checks what the scene graph reports back: which
// entities a tag finds, how parent transforms compose, what a spawn creates, and what outlasts a
// scene load. Templates and scenes are given as JSON text, then spawned or loaded by name.
// Creation hooks are expected to finish inside the spawning call, while a scene load waits for a
// step. The counter component tallies its creations in a static shared by the tests, so each test
// that reads the tally sets it to zero first.
TEST(Tags, LookupsReturnActiveEntitiesWithTheWholeTagOnly) {
    testing::test_world tw;
    auto& a = tw.w().create_entity("a", "rings");
    auto& b = tw.w().create_entity("b", "rings");
    tw.w().create_entity("c", "ringsborder");
    tw.w().create_entity("d", "Rings");
    auto& parent = tw.w().create_entity("p");
    auto& child = tw.w().create_entity("child", "rings");
    child.set_parent(&parent);
    parent.set_active(false);
    b.set_active(false);
    auto found = find_with_tag("rings");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], &a);
    b.set_active(true);
    parent.set_active(true);
    EXPECT_EQ(find_with_tag("rings").size(), 3u);
    b.set_tag("Coin");
    EXPECT_EQ(find_with_tag("rings").size(), 2u);
    EXPECT_EQ(find_with_tag("Coin").size(), 1u);
}

// The outer loop still visits b after its tag has changed, because its list was taken at the
// start. Each inner loop takes a new list, so it misses b and sees the entities made so far.
TEST(Tags, ALoopOverATagSeesTheListAsItStoodWhenTheLoopBeganEvenWithLoopsInside) {
    testing::test_world tw;
    auto& a = tw.w().create_entity("a", "rings");
    auto& b = tw.w().create_entity("b", "rings");
    auto& c = tw.w().create_entity("c", "rings");
    // Inactive from the start, so c is in neither the outer list nor an inner one.
    c.set_active(false);
    std::vector<std::string> seen;
    for_each_with_tag("rings", [&](entity& outer) {
        seen.push_back(outer.name());
        // Made and ended during the loop: neither changes what this loop goes on to see.
        tw.w().create_entity("made-" + outer.name(), "rings");
        if (&outer == &a) {
            b.set_tag("Coin");
        }
        for_each_with_tag("rings", [&](entity& inner) { seen.push_back(outer.name() + "/" + inner.name()); });
    });
    // In the pass for a, the inner list is a and made-a, since b has just become a Coin. In the
    // pass for b, made-b has joined them. Neither made entity gets an outer pass.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "a/a", "a/made-a", "b", "b/a", "b/made-a", "b/made-b"}));
    std::vector<entity*> listed;
    for_each_with_tag("rings", [&](entity& e) { listed.push_back(&e); });
    EXPECT_EQ(listed, find_with_tag("rings"));
}

TEST(Transforms, RootsReadBackExactlyAndChildrenFollowTheirParent) {
    testing::test_world tw;
    auto& root = tw.w().create_entity("root");
    root.set_position({0.1f, 12.345678f, 0.0f});
    // Exact equality is intended: a root's position must come back without rounding, even with a
    // fraction such as 12.345678.
    EXPECT_EQ(root.position().y, 12.345678f);
    root.set_local_angles({0, 0, 90});
    root.set_local_scale({2, 2, 2});
    auto& child = tw.w().create_entity("child");
    child.set_parent(&root);
    child.set_local_position({1, 0, 0});
    // The local offset (1, 0, 0) is doubled by the parent's scale to (2, 0, 0), then turned 90
    // degrees to (0, 2, 0). Added to the root's (0.1, 12.345678), it gives (0.1, 14.345678).
    EXPECT_NEAR(child.position().x, 0.1f, 1e-5);
    EXPECT_NEAR(child.position().y, 14.345678f, 1e-5);
    EXPECT_NEAR(child.right().y, 1.0f, 1e-6);
    // Sets a world position on a child, so the parent's scale, turn and offset have to be undone
    // to find the local one.
    child.set_position({5, 5, 0});
    EXPECT_NEAR(child.position().x, 5.0f, 1e-5);
    EXPECT_NEAR(child.position().y, 5.0f, 1e-5);
}

// Counts how often its creation hook runs, over all instances; amount is the field a template can
// fill in.
struct counter : component {
    static inline int created = 0;
    std::int32_t amount = 0;
    void on_create() override { ++created; }
};

TEST(Templates, SpawnAtAPlaceAndRotationOrAtTheirOwn) {
    testing::test_world tw([](component_registry& r) { r.add<counter>("counter").field("amount", &counter::amount); });
    tw.add_template(R"({"template": "pair", "entities": [
        {"name": "part", "tag": "rings", "position": [0, 0, 0], "components": [{"type": "counter", "amount": 3}]},
        {"name": "border", "tag": "ringsborder", "position": [0, 0, 0]},
        {"name": "mark", "parent": "part", "position": [1, 0, 0]}]})");
    tw.add_template(
        R"({"template": "own", "entities": [{"name": "o", "position": [2, 3, 0], "rotation": [0, 0, 45]}]})");
    counter::created = 0;
    // The given place and rotation go to both roots of the template, part and border. The returned
    // entity is the first one listed.
    entity* first = spawn(tw.template_named("pair"), {0.7f, 13.3f, 0}, {0, 0, -150});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(counter::created, 1); // inside the call
    EXPECT_EQ(first->get<counter>()->amount, 3);
    // Roots spawn at exactly the given place: heights compare equal.
    auto border = find_with_tag("ringsborder");
    ASSERT_EQ(border.size(), 1u);
    EXPECT_EQ(border[0]->position().y, first->position().y);
    // The angle reads back as -150, not as the equivalent 210.
    EXPECT_EQ(border[0]->angles().z, -150.0f);
    // With no place given, the root keeps the position and rotation written in its template.
    entity* own = spawn(tw.template_named("own"));
    EXPECT_EQ(own->position(), (vec3{2, 3, 0}));
    EXPECT_EQ(own->angles().z, 45.0f);
    // One event per entity, children included: three from "pair" and one from "own".
    EXPECT_EQ(tw.trace_events("spawn").size(), 4u);
}

// Attaches a counter to its own entity and one to the template's "later" entity, whose creation
// hooks have not run yet.
struct grower : component {
    void on_create() override {
        self().add<counter>();
        // The lookup finds the second entity only if the whole template is built and tagged before
        // the first creation hook runs.
        for (entity* e : find_with_tag("later")) {
            e->add<counter>();
        }
    }
};

TEST(Templates, ComponentsAttachedByACreationHookRunTheirOwnOnce) {
    testing::test_world tw([](component_registry& r) {
        r.add<counter>("counter");
        r.add<grower>("grower");
    });
    tw.add_template(R"({"template": "grows", "entities": [
        {"name": "first", "components": [{"type": "grower"}]},
        {"name": "second", "tag": "later"}]})");
    counter::created = 0;
    entity* first = spawn(tw.template_named("grows"));
    ASSERT_NE(first, nullptr);
    // One counter sits on first and one on second. A count above 2 would mean that a hook ran
    // twice, once on attaching and again in the spawn's own pass.
    EXPECT_EQ(counter::created, 2); // both inside the call
    auto later = find_with_tag("later");
    ASSERT_EQ(later.size(), 1u);
    EXPECT_NE(first->get<counter>(), nullptr);
    EXPECT_NE(later[0]->get<counter>(), nullptr);
    // Further frames would show a creation hook that had been left queued and ran late.
    tw.step(2);
    EXPECT_EQ(counter::created, 2);
}

// Counts frames from a routine that never returns, so a rising count shows that both the component
// and its routine are alive.
struct survivor : component {
    int ticks = 0;
    routine tick() {
        for (;;) {
            co_await wait_frame();
            ++ticks;
        }
    }
    // Starting the routine runs it only to its first wait, so ticks is still 0 when the hook
    // returns.
    void on_create() override { start(tick()); }
};

TEST(Scenes, LoadReplacesTheSceneAfterTheFrameAndKeepsSurvivors) {
    testing::test_world tw([](component_registry& r) { r.add<survivor>("survivor"); });
    tw.add_scene(R"({"scene": "one", "entities": [{"name": "keeper", "components": [{"type": "survivor"}]},
                                                 {"name": "local", "tag": "Coin"}]})");
    tw.add_scene(R"({"scene": "two", "entities": [{"name": "fresh", "tag": "Coin"}]})");
    tw.load("one");
    auto* keeper = find_with_tag("")[0];
    // Has to come before the step below, which carries out the scene change.
    keep_across_scenes(*keeper);
    load_scene("two");
    EXPECT_EQ(active_scene_name(), "one"); // not before the end of the frame
    tw.step();
    EXPECT_EQ(active_scene_name(), "two");
    auto coins = find_with_tag("Coin");
    // The old scene's "local" has the same tag, so a single result named "fresh" shows that it
    // went with its scene.
    ASSERT_EQ(coins.size(), 1u);
    EXPECT_EQ(coins[0]->name(), "fresh");
    // Read after the change, so the three ticks that follow all belong to the new scene.
    const int before = keeper->get<survivor>()->ticks;
    tw.step(3);
    EXPECT_EQ(keeper->get<survivor>()->ticks, before + 3); // its routine goes on
    EXPECT_TRUE(tw.trace_events("destroy").empty());       // a scene change traces no destroys
}

TEST(Scenes, KeepingAChildKeepsItsWholeRoot) {
    testing::test_world tw;
    tw.add_scene(R"({"scene": "one", "entities": [{"name": "root"}, {"name": "child", "parent": "root"},
                                                 {"name": "other"}]})");
    tw.add_scene(R"({"scene": "two", "entities": []})");
    tw.load("one");
    entity* root = find_with_tag("")[0];
    ASSERT_EQ(root->children().size(), 1u);
    // The ids are noted before the load, so the check afterwards can tell the same entities from
    // new ones.
    const entity_id root_id = root->id();
    const entity_id child_id = root->children()[0]->id();
    // Only the child is named here, yet its root must stay too, or the child would lose its
    // parent.
    keep_across_scenes(*root->children()[0]);
    load_scene("two");
    tw.step();
    ASSERT_EQ(active_scene_name(), "two");
    auto left = find_with_tag("");
    // "other" is gone and scene two adds nothing, which leaves the root and its child, still
    // linked.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0]->id(), root_id);
    EXPECT_EQ(left[1]->id(), child_id);
    EXPECT_EQ(left[1]->parent(), left[0]);
}

// The inactive entity is made first, so a search that ignored activity would return its counter
// instead.
TEST(Components, FirstActiveOfAClassSkipsInactiveEntities) {
    testing::test_world tw;
    auto& off = tw.w().create_entity("off");
    off.add<counter>();
    off.set_active(false);
    auto& on = tw.w().create_entity("on");
    auto& c = on.add<counter>();
    EXPECT_EQ(find_first_active<counter>(), &c);
}

} // namespace
} // namespace wj
