// The pools: copies made before the first frame, free copies handed out in list order, growth
// when every copy is in use, and the scene-file names of the utility kinds.

#include "engine/core/scene_files.hpp"
#include "game/platform/physics.hpp"
#include "game/util/Fa.hpp"
#include "game/util/ObjectPooler.hpp"
#include "game/util/ObjectPooler2.hpp"
#include "game/util/register.hpp"
#include "game/util/wall.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace wj {
namespace {

// Drives ObjectPooler through its set-up and its requests, checking which copy is handed out and
// when the list grows. The fixture registers a one-entity template, and make_pool() attaches a
// pool to a new entity, fills in its fields and runs a frame so the set-up happens. Tests then
// change the copies directly, by activating, reparenting or destroying them, since a request
// judges each copy by its present state. The last test builds the pools from a scene file instead.
class PoolTest : public ::testing::Test {
protected:
    PoolTest() { tw.add_template(R"({"template": "bead", "entities": [{"name": "bead", "position": [1, 2, 0]}]})"); }

    // The fields must be set before the step, because the set-up reads them in that frame. Each
    // call adds another pool to the same world and leaves earlier ones in place.
    ObjectPooler& make_pool(int amount) {
        auto& pool = tw.w().create_entity("pool").add<ObjectPooler>();
        pool.pooledObject = tw.template_named("bead");
        pool.pooledAmount = amount;
        tw.step(); // the set-up runs before the first frame
        return pool;
    }

    testing::test_world tw{register_util_components};
};

TEST_F(PoolTest, SetUpMakesPooledAmountInactiveCopiesOfTheTemplate) {
    struct row {
        int amount;
        std::size_t made;
    };
    // A negative amount makes no copies, just as 0 does.
    for (const row r : {row{0, 0}, row{-3, 0}, row{1, 1}, row{4, 4}}) {
        auto& pool = make_pool(r.amount);
        ASSERT_EQ(pool.pooled().size(), r.made) << "pooledAmount " << r.amount;
        for (const auto& ref : pool.pooled()) {
            ASSERT_TRUE(ref);
            EXPECT_FALSE(ref->active_self());
            EXPECT_EQ(ref->name(), "bead");
            // The template's own position.
            EXPECT_EQ(ref->position().x, 1.0f);
            EXPECT_EQ(ref->position().y, 2.0f);
        }
    }
}

TEST_F(PoolTest, EmptyPoolMakesACopyOnRequestAndHandsItOutUntilActivated) {
    auto& pool = make_pool(0);
    entity* first = pool.GetPooledObject();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->active_self());
    ASSERT_EQ(pool.pooled().size(), 1u);
    EXPECT_EQ(pool.pooled()[0].get(), first);
    // Not activated in between: the same copy again, and no growth.
    EXPECT_EQ(pool.GetPooledObject(), first);
    EXPECT_EQ(pool.pooled().size(), 1u);
}

TEST_F(PoolTest, GrowsByOneCopyForEachRequestThatFindsNoneFree) {
    auto& pool = make_pool(2);
    std::vector<entity*> handed;
    for (int i = 0; i < 5; ++i) {
        entity* e = pool.GetPooledObject();
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->active_self());
        // Activating is what takes a copy out of the free ones; without it each request would
        // return the same copy and the pool would stay at two.
        e->set_active(true);
        handed.push_back(e);
        // The first two requests use the set-up copies, and each later one adds a copy, so the
        // sizes run 2, 2, 3, 4, 5.
        EXPECT_EQ(pool.pooled().size(), static_cast<std::size_t>(std::max(2, i + 1)));
    }
    // The list keeps creation order: the two set-up copies, then the grown ones.
    for (std::size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(pool.pooled()[i].get(), handed[i]);
    }
}

TEST_F(PoolTest, HandsOutTheEarliestFreeCopyNotTheLastFreed) {
    auto& pool = make_pool(3);
    for (const auto& ref : pool.pooled()) {
        ref->set_active(true);
    }
    // Copy 2 is released before copy 0, so handing copies out in order of release would give copy
    // 2 first; list order gives copy 0.
    pool.pooled()[2]->set_active(false);
    pool.pooled()[0]->set_active(false);
    EXPECT_EQ(pool.GetPooledObject(), pool.pooled()[0].get());
    pool.pooled()[0]->set_active(true);
    // With copy 0 in use again, the search passes it and the still active copy 1 and reaches copy
    // 2, without growing.
    EXPECT_EQ(pool.GetPooledObject(), pool.pooled()[2].get());
    EXPECT_EQ(pool.pooled().size(), 3u);
}

TEST_F(PoolTest, ActiveCopyUnderAnInactiveParentCountsAsFree) {
    auto& pool = make_pool(2);
    entity& holder = tw.w().create_entity("holder");
    holder.set_active(false);
    entity& second = *pool.pooled()[1];
    pool.pooled()[0]->set_active(true);
    second.set_parent(&holder);
    // The copy's own flag is now true, but its parent keeps it inactive in the scene, and that
    // effective state decides. Activating a copy under an inactive parent therefore does not
    // reserve it.
    second.set_active(true);
    EXPECT_EQ(pool.GetPooledObject(), &second);
}

TEST_F(PoolTest, CopyDestroyedByOtherCodeIsPassedOver) {
    auto& pool = make_pool(2);
    destroy(*pool.pooled()[0]);
    // Requested but not yet carried out, then gone: neither is handed out.
    EXPECT_EQ(pool.GetPooledObject(), pool.pooled()[1].get());
    // The destruction requested above is carried out during this step, which empties the pool's
    // reference but leaves its slot in the list.
    tw.step();
    EXPECT_FALSE(pool.pooled()[0]);
    EXPECT_EQ(pool.GetPooledObject(), pool.pooled()[1].get());
    pool.pooled()[1]->set_active(true);
    entity* grown = pool.GetPooledObject();
    ASSERT_NE(grown, nullptr);
    // The three slots are the emptied one, copy 1 and the new copy: growth appends and does not
    // reuse the dead slot.
    EXPECT_EQ(pool.pooled().size(), 3u);
    EXPECT_EQ(pool.pooled()[2].get(), grown);
}

TEST_F(PoolTest, TemplateWithNothingToCopyIsRefusedNamingThePoolAndTheTemplate) {
    // The scene loader refuses such a file; a template made in code can still hold nothing.
    static const scene_desc hollow{"hollow", "hollow.json", {}};
    auto& pool = tw.w().create_entity("bead pool").add<ObjectPooler>();
    pool.pooledObject = blueprint{"hollow", &hollow};
    pool.pooledAmount = 2;
    tw.step();
    EXPECT_TRUE(pool.pooled().empty());
    const auto lines = tw.logged();
    // Two copies were asked for but one line is logged, so the set-up gives up at the first
    // failure.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("bead pool"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("hollow"), std::string::npos) << lines[0];
    // A direct request passes the error to its caller, where the set-up only logged it, and adds
    // nothing to the list.
    EXPECT_THROW(pool.GetPooledObject(), std::runtime_error);
    EXPECT_TRUE(pool.pooled().empty());
}

TEST_F(PoolTest, SceneFilesNameTheUtilityKindsAndFillThePools) {
    tw.add_scene(R"({"scene": "yard", "entities": [
        {"name": "pool one", "components": [{"type": "ObjectPooler", "pooledObject": "bead", "pooledAmount": 2}]},
        {"name": "pool two", "components": [{"type": "ObjectPooler2", "pooledObject": "bead", "pooledAmount": 3}]},
        {"name": "left wall", "components": [{"type": "rigid_body"}, {"type": "wall"}]},
        {"name": "marker", "components": [{"type": "Fa"}]}
    ]})");
    tw.load("yard");
    // The pools stay empty until the set-up has run, so a frame is needed before counting copies.
    tw.step();
    auto* one = find_first_active<ObjectPooler>();
    auto* two = find_first_active<ObjectPooler2>();
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    // Independent pools of their own.
    EXPECT_EQ(one->pooled().size(), 2u);
    EXPECT_EQ(two->pooled().size(), 3u);
    auto* w = find_first_active<wall>();
    ASSERT_NE(w, nullptr);
    // This equality would also hold if both sides were null, which the next check rules out.
    EXPECT_EQ(w->body(), w->self().get<rigid_body>());
    EXPECT_NE(w->body(), nullptr);
    EXPECT_NE(find_first_active<Fa>(), nullptr);
}

} // namespace
} // namespace wj
