/*
 * Drives the local advert network through whole advert lives on a clock the tests set by hand, so
 * latency, close delay and automatic close are checked at exact times without real waiting. A test
 * loads or shows an advert, moves the clock, ticks the cards and advances the network; the
 * handlers then record what arrived. Checks straight after an advance rely on due events having
 * been delivered by the time it returns. The last part replays one life with and without a network
 * thread and compares the two frame by frame.
 */
#include "engine/services/local_interstitial_network.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wj {
namespace {

// The events one interstitial delivered, with the thread each came on.
struct recorder {
    // Guards both vectors: handlers append on the network's thread while the test reads from its
    // own.
    std::mutex m;
    std::vector<std::string> events;
    // Filled under the same lock as the events, so threads[i] is the thread that delivered
    // events[i].
    std::vector<std::thread::id> threads;

    // The handlers capture this recorder by pointer, so it must outlive delivery. Attaching twice
    // adds a second set of handlers instead of replacing the first; the tag tells the sets apart.
    void attach(interstitial& ad, const std::string& tag = "") {
        ad.on_loaded([this, tag](interstitial&, const advert_event&) { note(tag + "loaded"); });
        ad.on_failed_to_load(
            [this, tag](interstitial&, const advert_failure& f) { note(tag + "failed:" + f.message); });
        ad.on_opening([this, tag](interstitial&, const advert_event&) { note(tag + "opening"); });
        ad.on_closed([this, tag](interstitial&, const advert_event&) { note(tag + "closed"); });
    }
    void note(const std::string& e) {
        std::lock_guard lock(m);
        events.push_back(e);
        threads.push_back(std::this_thread::get_id());
    }
    // Returns a copy, so a comparison runs without holding the lock.
    std::vector<std::string> seen() {
        std::lock_guard lock(m);
        return events;
    }
};

// Member order matters: the network takes the cards and a lambda reading the clock, so both are
// constructed before it and destroyed after it. The lambda captures the fixture's address, so the
// fixture has to stay where it was built.
struct network_fixture {
    explicit network_fixture(local_interstitial_network::config c) : net(c, cards, [this] { return now; }) {
        net.initialise(secret("wjnet-a-pub0000000000000000~0000000000"));
    }
    // The clock is set first, so a read through the network's lambda during the advance already
    // gives t.
    void at(double t) {
        now = t;
        cards.tick(t);
        net.advance_to(t);
    }
    double now = 0.0;
    advert_cards cards;
    local_interstitial_network net;
};

// A fill rate of 1 makes every load succeed, leaving time as the only variable; fields not set
// here keep the config's defaults.
local_interstitial_network::config filled(double latency = 0.5) {
    local_interstitial_network::config c;
    c.latency_seconds = latency;
    c.fill_rate = 1.0;
    c.close_delay_seconds = 1.0;
    return c;
}

TEST(InterstitialNetwork, LoadOpenAndCloseArriveOnTheNetworksThread) {
    network_fixture f(filled(0.5));
    recorder r;
    auto ad = f.net.create_interstitial("wjnet-a-pub0000000000000000/0000000001");
    r.attach(*ad);
    EXPECT_FALSE(ad->is_loaded());
    ad->load(build_advert_request("0123456789ABCDEF0123456789ABCDEF"));

    // Loaded at 0 with a latency of 0.5, the advert is still missing at 0.49 and there at exactly
    // 0.5.
    f.at(0.49);
    EXPECT_TRUE(r.seen().empty());
    EXPECT_FALSE(ad->is_loaded());
    f.at(0.5);
    EXPECT_EQ(r.seen(), std::vector<std::string>{"loaded"});
    EXPECT_TRUE(ad->is_loaded());

    f.at(1.0);
    ad->show();
    EXPECT_FALSE(ad->is_loaded()); // shown once only
    // The time does not change, but the advance is still needed: it is what delivers the opening.
    f.at(1.0);
    EXPECT_EQ(r.seen(), (std::vector<std::string>{"loaded", "opening"}));
    const auto card = f.cards.front();
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->title, "Test advert");

    // The close control waits a moment; a press before then is the card's, and closes nothing.
    EXPECT_TRUE(f.cards.press(1.5, true));
    // Opened at 1.0 with a close delay of 1.0, the card takes the press at 1.5 but stays up; the
    // press at 2.0 is exactly late enough.
    f.at(1.5);
    EXPECT_EQ(r.seen().size(), 2u);
    EXPECT_TRUE(f.cards.press(2.0, true));
    f.at(2.0);
    EXPECT_EQ(r.seen(), (std::vector<std::string>{"loaded", "opening", "closed"}));
    EXPECT_FALSE(f.cards.front().has_value());
    // A press with no card up belongs to the game.
    EXPECT_FALSE(f.cards.press(2.5, true));

    for (const auto& t : r.threads) {
        EXPECT_NE(t, std::this_thread::get_id());
        EXPECT_EQ(t, f.net.network_thread());
    }
}

TEST(InterstitialNetwork, OutcomesFollowTheFillRate) {
    struct row {
        double fill;
        int expect_loaded_min, expect_loaded_max;
    };
    // Rates 0 and 1 are exact. At 0.5, a hundred independent draws average 50 with a standard
    // deviation of 5, so 30 to 70 allows four deviations either way.
    const row rows[] = {{0.0, 0, 0}, {1.0, 100, 100}, {0.5, 30, 70}};
    for (const auto& r : rows) {
        SCOPED_TRACE("fill rate " + std::to_string(r.fill));
        local_interstitial_network::config c = filled(0.25);
        c.fill_rate = r.fill;
        network_fixture f(c);
        recorder rec;
        std::vector<std::shared_ptr<interstitial>> ads;
        for (int i = 0; i < 100; ++i) {
            ads.push_back(f.net.create_interstitial("unit"));
            rec.attach(*ads.back());
            ads.back()->load(build_advert_request());
        }
        f.at(0.25);
        int loaded = 0;
        for (const auto& e : rec.seen()) {
            if (e == "loaded") {
                ++loaded;
            } else {
                EXPECT_EQ(e, "failed:No fill");
            }
        }
        // Every load ends in exactly one event, whether loaded or failed.
        EXPECT_EQ(rec.seen().size(), 100u);
        EXPECT_GE(loaded, r.expect_loaded_min);
        EXPECT_LE(loaded, r.expect_loaded_max);
    }
}

// The fill decisions come from the network's own seed: the same seed gives the same outcomes.
TEST(InterstitialNetwork, SameSeedSameOutcomes) {
    auto outcomes = [](std::uint64_t seed) {
        local_interstitial_network::config c = filled(0.1);
        c.fill_rate = 0.5;
        c.seed = seed;
        network_fixture f(c);
        std::vector<bool> out;
        for (int i = 0; i < 64; ++i) {
            auto ad = f.net.create_interstitial("unit");
            ad->load(build_advert_request());
            // Moving on by exactly the latency settles this load before the next one starts.
            f.at(f.now + 0.1);
            out.push_back(ad->is_loaded());
        }
        return out;
    };
    EXPECT_EQ(outcomes(7), outcomes(7));
    EXPECT_NE(outcomes(7), outcomes(8));
}

TEST(InterstitialNetwork, LoadBeforeInitialisingFails) {
    advert_cards cards;
    // Built by hand because the fixture's constructor would initialise the network.
    local_interstitial_network net(filled(), cards, [] { return 0.0; });
    recorder r;
    auto ad = net.create_interstitial("unit");
    r.attach(*ad);
    ad->load(build_advert_request());
    // The failure arrives at time 0, without the 0.5 s latency of a normal load.
    net.advance_to(0.0);
    ASSERT_EQ(r.seen().size(), 1u);
    // Checks only the prefix, so the wording of the message may change.
    EXPECT_EQ(r.seen()[0].rfind("failed:", 0), 0u);
    EXPECT_FALSE(ad->is_loaded());
}

// A newer request replaces the game's reference to the shown advert; the old object keeps its
// handlers and still reports its close. Handlers attached late hear only what comes after.
TEST(InterstitialNetwork, ReplacedInterstitialStillDeliversItsEvents) {
    local_interstitial_network::config c = filled(0.5);
    c.auto_close_seconds = 2.0;
    network_fixture f(c);
    recorder r;
    auto ad = f.net.create_interstitial("unit");
    r.attach(*ad, "old ");
    ad->load(build_advert_request());
    f.at(0.5);
    // Attached after the load was delivered, so this set never hears "late loaded".
    r.attach(*ad, "late ");
    ad->show();
    f.at(0.5);

    // Drops the test's only reference to the advert on show; its close must still arrive.
    ad = f.net.create_interstitial("unit");
    r.attach(*ad, "new ");
    ad->load(build_advert_request());
    f.at(1.0);
    EXPECT_TRUE(f.cards.front().has_value());
    // Opened at 0.5 with an automatic close after 2.0, so it is due at 2.5.
    f.at(2.5); // closes by itself: nobody is there to press
    // Handlers for one event run in the order they were attached: old before late.
    EXPECT_EQ(r.seen(), (std::vector<std::string>{"old loaded", "old opening", "late opening", "new loaded",
                                                  "old closed", "late closed"}));
    EXPECT_FALSE(f.cards.front().has_value());
}

TEST(InterstitialNetwork, BannerAppearsAtTheTopOnceLoadedAndShown) {
    network_fixture f(filled(0.5));
    auto strip = f.net.create_banner("wjnet-a-pub0000000000000000/0000000002", standard_banner, banner_position::top);
    strip->load(build_advert_request("0123456789ABCDEF0123456789ABCDEF"));
    // Shown before it has loaded; the request is remembered, and the strip appears when the load
    // completes at 0.5.
    strip->show();
    f.at(0.4);
    EXPECT_TRUE(f.cards.banners().empty());
    f.at(0.5);
    const auto shown = f.cards.banners();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().width, 320);
    EXPECT_EQ(shown.front().height, 50);
    EXPECT_TRUE(shown.front().top);
    // A banner is a strip, not a card: presses still reach the game.
    EXPECT_FALSE(f.cards.press(0.5, true));
}

// Built without a thread (as in the browser), the network delivers the same events at the same
// frame ends, only on the caller's thread.
// One advert's life, step by step: what each frame end delivered.
std::vector<std::vector<std::string>> advert_frames(bool threaded, std::vector<std::thread::id>& threads) {
    local_interstitial_network::config c;
    c.latency_seconds = 0.5;
    c.fill_rate = 1.0;
    c.close_delay_seconds = 1.0;
    c.auto_close_seconds = 2.0;
    c.threaded = threaded;
    advert_cards cards;
    double now = 0.0;
    local_interstitial_network net(c, cards, [&] { return now; });
    net.initialise(secret("wjnet-a-pub0000000000000000~0000000000"));

    // Has no lock, even with a network thread: it is read only after advance_to returns, when that
    // frame's deliveries are done.
    std::vector<std::string> heard;
    auto note = [&](const std::string& what) {
        heard.push_back(what);
        threads.push_back(std::this_thread::get_id());
    };
    auto ad = net.create_interstitial("wjnet-a-pub0000000000000000/0000000001");
    ad->on_loaded([&](interstitial&, const advert_event&) { note("loaded"); });
    ad->on_failed_to_load([&](interstitial&, const advert_failure& f) { note("failed " + f.message); });
    ad->on_opening([&](interstitial&, const advert_event&) { note("opening"); });
    ad->on_closed([&](interstitial&, const advert_event&) { note("closed"); });
    ad->load(build_advert_request());

    std::vector<std::vector<std::string>> frames;
    for (int frame = 1; frame <= 60; ++frame) {
        // Frames are 0.05 s apart. Loading ends at 0.5, frame 10; the show at 0.75 is frame 15;
        // the automatic close at 2.75 is frame 55, inside the 60 frames played.
        now = frame / 20.0;
        if (frame == 15) {
            ad->show();
        }
        cards.tick(now);
        net.advance_to(now);
        // Takes the events and empties the list, so each entry holds one frame's deliveries and
        // quiet frames stay empty.
        frames.push_back(std::exchange(heard, {}));
    }
    return frames;
}

TEST(InterstitialNetworkWithoutAThread, DeliversTheSameEventsAtTheSameFrameEndsOnTheCallersThread) {
    std::vector<std::thread::id> threaded_ids, caller_ids;
    const auto with_thread = advert_frames(true, threaded_ids);
    const auto without = advert_frames(false, caller_ids);
    // Compares all 60 frames, so an event arriving one frame early or late fails.
    EXPECT_EQ(without, with_thread);
    // Index i holds frame i + 1, so 9, 14 and 54 are frames 10, 15 and 55.
    EXPECT_EQ(without[9], std::vector<std::string>{"loaded"});
    EXPECT_EQ(without[14], std::vector<std::string>{"opening"});
    EXPECT_EQ(without[54], std::vector<std::string>{"closed"});
    ASSERT_EQ(caller_ids.size(), 3u);
    for (const auto& id : caller_ids) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

} // namespace
} // namespace wj
