// The order of hooks within a frame and across frames, routines and their waits, delayed calls.

#include "game/platform/frame_loop.hpp"
#include "game/platform/scene_graph.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace wj {
namespace {

std::vector<std::string> journal;

// Writes its entity's name and the hook into the journal.
struct recorder : component {
    void on_create() override { journal.push_back(self().name() + ".create"); }
    void on_first_frame() override { journal.push_back(self().name() + ".first"); }
    void on_frame() override { journal.push_back(self().name() + ".frame"); }
};

// Spawns a child recorder in its first frame hook and checks that it was created inside the call.
struct spawner_probe : component {
    void on_frame() override {
        if (frame_number() == 0) {
            auto& e = world::current().create_entity("late");
            e.add<recorder>();
            journal.push_back("after-spawn");
        }
    }
};

TEST(FrameLoop, HooksRunInOrderWithinAndAcrossFrames) {
    testing::test_world tw;
    journal.clear();
    auto& a = tw.w().create_entity("a");
    a.add<recorder>();
    tw.w().create_entity("s").add<spawner_probe>();
    tw.step();
    tw.step();
    // Creation inside the spawning call; the late entity's first frame comes before the next
    // frame's per-frame hooks, and it joins the per-frame hooks from that frame on.
    const std::vector<std::string> want = {"a.create",    "a.first",    "a.frame", "late.create",
                                           "after-spawn", "late.first", "a.frame", "late.frame"};
    EXPECT_EQ(journal, want);
}

struct early : component {
    int frame_order() const override { return -100; }
    void on_frame() override { journal.push_back("early"); }
};

TEST(FrameLoop, EarlyKindsRunBeforeAllOthers) {
    testing::test_world tw;
    journal.clear();
    tw.w().create_entity("r").add<recorder>();
    tw.w().create_entity("e").add<early>();
    tw.step();
    journal.clear();
    tw.step();
    EXPECT_EQ(journal, (std::vector<std::string>{"early", "r.frame"}));
}

// Kinds that write some of the frame hooks, or none: the frame leaves out the empty ones.
struct data_only : component {};
struct first_frame_only : component {
    void on_first_frame() override { journal.push_back(self().name() + ".first"); }
};
struct inherits_hooks : recorder {};
class private_hook : public component {
    void on_frame() override { journal.push_back(self().name() + ".private"); }
};
static_assert(detail::frame_hooks_of<data_only>() == 0);
static_assert(detail::frame_hooks_of<first_frame_only>() == component::first_frame_hook);
static_assert(detail::frame_hooks_of<recorder>() == (component::first_frame_hook | component::per_frame_hook));
static_assert(detail::frame_hooks_of<inherits_hooks>() == (component::first_frame_hook | component::per_frame_hook));
static_assert(detail::frame_hooks_of<private_hook>() == component::per_frame_hook);

TEST(FrameLoop, HooksWrittenByABaseKindOrPrivatelyStillRunInOrder) {
    testing::test_world tw;
    journal.clear();
    auto& e = tw.w().create_entity("e");
    e.add<data_only>();
    e.add<inherits_hooks>();
    e.add<first_frame_only>();
    e.add<private_hook>();
    tw.step(2);
    const std::vector<std::string> want = {"e.create",  "e.first", "e.first",  "e.frame",
                                           "e.private", "e.frame", "e.private"};
    EXPECT_EQ(journal, want);
}

// The frame walks long stretches of one kind a stretch at a time and a list whose kinds
// alternate one component at a time: either way kinds that alternate, a kind attached through its
// base, and the entries the walk skips keep the list's order.
struct thrower : component {
    void on_frame() override {
        journal.push_back(self().name() + ".throw");
        throw std::runtime_error("hook failed");
    }
};
struct other_kind : component {
    void on_frame() override { journal.push_back(self().name() + ".other"); }
};

TEST(FrameLoop, EitherWalkKeepsTheOrderAndSkipsOnlyTheDyingAndInactive) {
    // Without the leading run of one kind the list's kinds alternate; with it, stretches are long.
    for (const int leading : {0, 200}) {
        SCOPED_TRACE(leading);
        testing::test_world tw;
        journal.clear();
        auto make = [&tw](const std::string& name) -> entity& { return tw.w().create_entity(name); };
        for (int i = 0; i < leading; ++i) {
            make("pad").add<recorder>();
        }
        make("a").add<recorder>();
        make("b").add<recorder>();
        make("c").add<thrower>();
        make("d").add<recorder>();
        make("e").add<other_kind>();
        make("f").attach(std::make_unique<recorder>()); // known only as a component
        make("g").add<recorder>();
        entity& inactive = make("h");
        inactive.add<recorder>();
        auto& doomed = make("i").add<recorder>();
        make("j").add<recorder>();
        make("k").attach(std::make_unique<inherits_hooks>());
        make("l").add<recorder>();
        tw.step();
        journal.clear();
        inactive.set_active(false);
        destroy(doomed);
        tw.step();
        std::erase(journal, std::string("pad.frame"));
        const std::vector<std::string> want = {"a.frame", "b.frame", "c.throw", "d.frame", "e.other",
                                               "f.frame", "g.frame", "j.frame", "k.frame", "l.frame"};
        EXPECT_EQ(journal, want);
        const auto logs = tw.logged();
        ASSERT_EQ(logs.size(), 2u); // once a frame
        EXPECT_NE(logs[1].find("per-frame hook"), std::string::npos) << logs[1];
        EXPECT_NE(logs[1].find("hook failed"), std::string::npos) << logs[1];
    }
}

TEST(FrameLoop, DestructionTakesEffectAtTheEndOfTheFrame) {
    testing::test_world tw;
    auto& e = tw.w().create_entity("doomed", "Coin");
    const entity_id id = e.id();
    destroy(e);
    // Until the frame ends the entity is still there, found by its tag, its position readable.
    EXPECT_NE(find_entity(id), nullptr);
    EXPECT_EQ(find_with_tag("Coin").size(), 1u);
    tw.step();
    EXPECT_EQ(find_entity(id), nullptr);
    EXPECT_TRUE(find_with_tag("Coin").empty());
    ASSERT_EQ(tw.trace_events("destroy").size(), 1u);
}

struct waiter : component {
    std::vector<std::string>* log = nullptr;
    wait_kind kind = wait_kind::real_time;
    double seconds = 0.0;
    routine run() {
        log->push_back("before@" + std::to_string(frame_number()));
        if (kind == wait_kind::one_frame) {
            co_await wait_frame();
        } else if (kind == wait_kind::game_time) {
            co_await wait_gametime(seconds);
        } else {
            co_await wait_realtime(seconds);
        }
        log->push_back("after@" + std::to_string(frame_number()));
    }
};

TEST(Routines, RunToTheFirstWaitAtOnceAndResumeWhenItEnds) {
    struct row {
        wait_kind kind;
        double seconds;
        int resumes_at_frame;
    };
    // At 1/60 s a frame: 0.4 s is 24 frames; a wait of 0 resumes in the next frame at the earliest.
    const row rows[] = {
        {wait_kind::real_time, 0.4, 24}, {wait_kind::game_time, 0.4, 24},       {wait_kind::real_time, 0.0, 1},
        {wait_kind::one_frame, 0.0, 1},  {wait_kind::game_time, 1.0 / 60.0, 1},
    };
    for (const auto& r : rows) {
        testing::test_world tw;
        std::vector<std::string> log;
        auto& w = tw.w().create_entity("w").add<waiter>();
        w.log = &log;
        w.kind = r.kind;
        w.seconds = r.seconds;
        w.start(w.run());
        ASSERT_EQ(log, std::vector<std::string>{"before@0"}); // ran within the start call
        tw.step(40);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1], "after@" + std::to_string(r.resumes_at_frame)) << r.seconds;
    }
}

struct chain : component {
    int links = 0;
    routine link() {
        ++links;
        co_await wait_realtime(0.1);
        start(link()); // a routine that repeats starts a new instance of itself and ends
    }
};

// Wakes every `seconds`, writing its number and the frame; the first to wake starts one more
// routine, which waits for a frame.
struct sleeper : component {
    std::vector<std::string>* log = nullptr;
    int number = 0;
    double seconds = 0.1;
    routine run() {
        for (;;) {
            co_await wait_realtime(seconds);
            log->push_back(std::to_string(number) + "@" + std::to_string(frame_number()));
            if (number == 0 && frame_number() < 10) {
                start(late());
            }
        }
    }
    routine late() {
        co_await wait_frame();
        log->push_back("late@" + std::to_string(frame_number()));
    }
};

TEST(Routines, ManyDueInOneFrameResumeInTheOrderTheyStarted) {
    testing::test_world tw;
    std::vector<std::string> log;
    // More due at once than the walk looks ahead, with routines that are not due between them.
    constexpr int n = 30;
    for (int i = 0; i < n; ++i) {
        auto& s = tw.w().create_entity("s").add<sleeper>();
        s.log = &log;
        s.number = i;
        s.seconds = i % 3 == 0 ? 0.1 : 0.2;
        s.start(s.run());
    }
    tw.step(13);
    // 0.1 s is 6 frames: at frame 6 the short sleepers, at frame 12 all of them, in order; the
    // routine started at frame 6 runs at frame 7.
    std::vector<std::string> want;
    for (int i = 0; i < n; i += 3) {
        want.push_back(std::to_string(i) + "@6");
    }
    want.push_back("late@7");
    for (int i = 0; i < n; ++i) {
        want.push_back(std::to_string(i) + "@12");
    }
    EXPECT_EQ(log, want);
    EXPECT_EQ(tw.w().routine_count(), static_cast<std::size_t>(n)); // the late one has ended
}

TEST(Routines, EndWithTheirEntity) {
    testing::test_world tw;
    auto& c = tw.w().create_entity("c").add<chain>();
    c.start(c.link());
    tw.run_for(0.55);
    EXPECT_EQ(c.links, 6);
    EXPECT_EQ(tw.w().routine_count(), 1u);
    destroy(c.self());
    tw.step();
    EXPECT_EQ(tw.w().routine_count(), 0u);
}

struct faulty : component {
    blueprint missing;
    int after = 0;
    routine go() {
        co_await wait_frame();
        spawn(missing, {}, {});
        ++after;
    }
};

TEST(Routines, AFaultEndsOnlyThatRoutineAndIsLogged) {
    testing::test_world tw;
    auto& f = tw.w().create_entity("f").add<faulty>();
    f.missing.name = "coin";
    f.start(f.go());
    tw.step(3);
    EXPECT_EQ(f.after, 0);
    auto logs = tw.logged();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("template \"coin\" is not set"), std::string::npos) << logs[0];
}

TEST(DelayedCalls, RunOnceAfterTheirSpanUnlessTheOwnerIsGone) {
    testing::test_world tw;
    auto& keep = tw.w().create_entity("keep");
    auto& gone = tw.w().create_entity("gone");
    int kept_calls = 0;
    int gone_calls = 0;
    double at = -1;
    call_after(keep, 0.5, [&] {
        ++kept_calls;
        at = game_time();
    });
    call_after(gone, 0.5, [&] { ++gone_calls; });
    destroy(gone);
    tw.run_for(2.0);
    EXPECT_EQ(kept_calls, 1);
    EXPECT_EQ(gone_calls, 0);
    EXPECT_NEAR(at, 0.5, 1e-6);
}

TEST(MainThreadQueue, RunsPostedWorkAtTheStartOfTheNextFrameInOrder) {
    testing::test_world tw;
    std::vector<int> order;
    post_to_main_thread([&] { order.push_back(1); });
    post_to_main_thread([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    tw.step();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

} // namespace
} // namespace wj
