// Work handed over from another thread reaches the world that made it, whichever world the
// other thread or this one steps meanwhile; each world keeps its own state and entity ids.

#include "engine/core/random_source.hpp"
#include "game/platform/frame_loop.hpp"
#include "game/platform/world_state.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace wj {
namespace {

// State kept per world: world_state<arrivals>() gives the list of the world current on the calling
// thread.
struct arrivals {
    std::vector<std::string> seen;
};

TEST(HandOver, WorkMadeInAWorldReachesThatWorldFromAnyThread) {
    testing::test_world first;
    testing::test_world second;
    first.w().make_current();
    // A handler as a network's thread would run it, made while the first world runs here.
    std::function<void(const std::string&)> handler = carrying_world(
        [](const std::string& what) { post_to_main_thread([what] { world_state<arrivals>().seen.push_back(what); }); });
    second.w().make_current();
    std::thread other([&] { handler("loaded"); });
    other.join();
    // The thread has been joined, so the work is already queued; stepping the wrong world must not
    // run it.
    second.step();
    EXPECT_TRUE(world_state<arrivals>().seen.empty());
    first.step();
    // Nothing calls make_current() again, so this also relies on step() leaving its own world
    // current.
    EXPECT_EQ(world_state<arrivals>().seen, std::vector<std::string>{"loaded"});
}

TEST(HandOver, AThreadWithoutAWorldIsRefusedRatherThanGuessed) {
    testing::test_world tw;
    std::string fault;
    std::thread other([&] {
        // Caught inside the thread, because an exception leaving a thread function ends the
        // program. The text is read only after join().
        try {
            post_to_main_thread([] {});
        } catch (const std::logic_error& e) {
            fault = e.what();
        }
    });
    other.join();
    EXPECT_EQ(fault, "no world is running on this thread");
}

// The callback outlives the world it was made in. Another world is then stepped, so that work
// wrongly passed on to it would run and fail the test.
TEST(HandOver, WorkForAWorldThatHasGoneIsDropped) {
    std::function<void()> late;
    {
        testing::test_world tw;
        late = carrying_world([] { post_to_main_thread([] { FAIL() << "ran after its world had gone"; }); });
    }
    std::thread other(late);
    other.join();
    testing::test_world next;
    next.step();
}

TEST(WorldState, EachWorldHasItsOwnIdsAndRandomSource) {
    testing::test_world first;
    const entity_id a = first.w().create_entity("a").id();
    engine_random().reseed(9);
    const int drawn = engine_random().next_int(0, 1000000);
    testing::test_world second;
    // From here ids and random numbers come from the second world: its first id equals the first
    // world's, and the same seed draws the same number.
    second.w().make_current();
    EXPECT_EQ(second.w().create_entity("b").id(), a) << "ids are numbered per world";
    engine_random().reseed(9);
    EXPECT_EQ(engine_random().next_int(0, 1000000), drawn);
    first.w().make_current();
    // The first world's count went on from where it stood.
    EXPECT_NE(first.w().create_entity("c").id(), a);
}

// Frames count from 0: three steps end on frame 2 at 2/60 s, five steps of 1/30 s on frame 4 at
// 4/30 s. Leaving the scope brings the slow world's clocks back, and a new thread has no world to
// read.
TEST(Clocks, ReadTheWorldCurrentOnTheThread) {
    testing::test_world slow;
    testing::test_world fast;
    slow.w().make_current();
    slow.step(3);
    {
        const world::scope in(fast.w());
        fast.step(5, 1.0f / 30.0f);
        EXPECT_EQ(frame_number(), 4);
        EXPECT_FLOAT_EQ(frame_time(), 1.0f / 30.0f);
        EXPECT_NEAR(game_time(), 4.0 / 30.0, 1e-6);
    }
    EXPECT_EQ(frame_number(), 2);
    EXPECT_NEAR(real_time(), 2.0 / 60.0, 1e-6);
    std::thread none([] { EXPECT_THROW((void)game_time(), std::logic_error); });
    none.join();
}

} // namespace
} // namespace wj
