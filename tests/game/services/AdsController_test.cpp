// The advert controller: its set-up, the first request's outcome, the show-and-listen rules and
// the hand-over of network A's events to the main thread.

#include "game/services/AdsController.hpp"
#include "game/services/register.hpp"
#include "tests/game/services/fake_services.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace wj {
namespace {

using testing::logged;

struct recording_listener : AdsCallBack {
    void AdsIsOpened() override { heard("opened"); }
    void AdsIsClosed() override { heard("closed"); }
    void heard(const char* what) {
        events.emplace_back(what);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
};

class AdsControllerTest : public ::testing::Test {
protected:
    AdsController& make_controller(const std::string& name = "ads") {
        return tw.w().create_entity(name).add<AdsController>();
    }
    // The controller with its first request loaded and handled.
    AdsController& ready_controller() {
        auto& c = make_controller();
        fakes.network_a.latest().deliver_loaded();
        tw.step();
        return c;
    }
    testing::fake_interstitial& ad(std::size_t i) { return *fakes.network_a.ads.at(i); }
    testing::test_world tw{register_services_components};

    testing::installed_fakes fakes;
};

TEST_F(AdsControllerTest, CreationRegistersAndSetsUpBothNetworks) {
    auto& c = make_controller();
    EXPECT_EQ(AdsController::adsController, &c);
    EXPECT_FALSE(AdsController::loadingAds);
    const auto ids = testing::test_ids();
    ASSERT_EQ(fakes.network_a.initialised.size(), 1u);
    EXPECT_EQ(fakes.network_a.initialised[0], ids.application_id);
    ASSERT_EQ(fakes.network_a.ads.size(), 1u);
    EXPECT_EQ(ad(0).unit_id(), ids.interstitial_unit_id);
    ASSERT_EQ(ad(0).requests.size(), 1u);
    EXPECT_EQ(ad(0).requests[0].test_device_id, ids.test_device_id);
    EXPECT_EQ(fakes.network_b.game_ids, std::vector<std::string>{ids.game_id});
    EXPECT_FALSE(fakes.network_b.test_mode);
    // It outlives the scene it was made in.
    tw.add_scene(R"({"scene": "MainMenu", "entities": [{"name": "menu"}]})");
    tw.load("MainMenu");
    EXPECT_EQ(AdsController::adsController, &c);
}

TEST(AdsController, FirstRequestOutcomeLoadedOrFailedRaisesTheFlagAndIsLogged) {
    struct row {
        bool fills;
        const char* line;
    };
    for (const row r : {row{true, "HandleAdLoaded event received"},
                        row{false, "HandleFailedToReceiveAd event received with message: No fill"}}) {
        testing::test_world world{register_services_components};
        testing::installed_fakes own;
        world.w().create_entity("ads").add<AdsController>();
        auto& first = *own.network_a.ads.at(0);
        r.fills ? first.deliver_loaded() : first.deliver_failed("No fill");
        EXPECT_FALSE(AdsController::loadingAds) << "handled on the main thread, in the next frame";
        world.step();
        EXPECT_TRUE(AdsController::loadingAds);
        EXPECT_EQ(logged(world), std::vector<std::string>{r.line});
    }
}

TEST_F(AdsControllerTest, ShowWithAnAdvertLoadedShowsItAndRequestsAnotherBeforeItCloses) {
    auto& c = ready_controller();
    recording_listener listener;
    c.showInterstial(&listener);
    EXPECT_EQ(logged(tw).back(), "SHOW INTERTIAL True");
    EXPECT_EQ(ad(0).shows, 1);
    ASSERT_EQ(fakes.network_a.ads.size(), 2u);
    EXPECT_EQ(ad(1).requests.size(), 1u);
    EXPECT_TRUE(listener.events.empty());
    ad(0).deliver_opening();
    tw.step();
    EXPECT_EQ(listener.events, std::vector<std::string>{"opened"});
    ad(0).deliver_closed();
    tw.step();
    EXPECT_EQ(listener.events, (std::vector<std::string>{"opened", "closed"}));
}

TEST_F(AdsControllerTest, ShowWithNothingLoadedReportsClosedAtOnceAndRequestsAnother) {
    auto& c = make_controller();
    recording_listener listener;
    c.showInterstial(&listener);
    EXPECT_EQ(logged(tw).back(), "SHOW INTERTIAL False");
    EXPECT_EQ(listener.events, std::vector<std::string>{"closed"});
    EXPECT_EQ(ad(0).shows, 0);
    EXPECT_EQ(fakes.network_a.ads.size(), 2u);
}

TEST_F(AdsControllerTest, LaterRequestsReachOnlyTheNextShowNotTheFlag) {
    auto& c = make_controller();
    ad(0).deliver_failed("No fill");
    tw.step();
    ASSERT_TRUE(AdsController::loadingAds);
    c.showInterstial(nullptr);
    // The second request loads: nothing is logged for it, and the next show finds it.
    const auto lines_before = logged(tw).size();
    ad(1).deliver_loaded();
    tw.step();
    EXPECT_EQ(logged(tw).size(), lines_before);
    recording_listener listener;
    c.showInterstial(&listener);
    EXPECT_EQ(logged(tw).back(), "SHOW INTERTIAL True");
    EXPECT_EQ(ad(1).shows, 1);
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(AdsControllerTest, EventsOfAnEarlierAdvertGoToTheLatestListener) {
    auto& c = ready_controller();
    recording_listener first;
    recording_listener second;
    c.showInterstial(&first);
    ad(1).deliver_loaded();
    tw.step();
    c.showInterstial(&second);
    EXPECT_EQ(ad(1).shows, 1);
    ad(0).deliver_closed();
    tw.step();
    EXPECT_TRUE(first.events.empty());
    EXPECT_EQ(second.events, std::vector<std::string>{"closed"});
}

TEST_F(AdsControllerTest, NullOrVanishedListenerIsToldNothing) {
    auto& c = ready_controller();
    c.showInterstial(nullptr);
    EXPECT_EQ(ad(0).shows, 1);
    ad(0).deliver_opening();
    ad(0).deliver_closed();
    tw.step();
    // A listener whose scene has gone before its advert closed.
    ad(1).deliver_loaded();
    tw.step();
    auto listener = std::make_unique<recording_listener>();
    c.showInterstial(listener.get());
    ad(1).deliver_opening();
    tw.step();
    EXPECT_EQ(listener->events, std::vector<std::string>{"opened"});
    listener.reset();
    ad(1).deliver_closed();
    tw.step();
    EXPECT_EQ(ad(1).shows, 1);
}

TEST_F(AdsControllerTest, SecondControllerDestroysItselfAndChangesNothing) {
    auto& c = ready_controller();
    auto& second = make_controller("ads again");
    EXPECT_TRUE(second.self().dying());
    EXPECT_EQ(AdsController::adsController, &c);
    EXPECT_TRUE(AdsController::loadingAds);
    EXPECT_EQ(fakes.network_a.initialised.size(), 1u);
    EXPECT_EQ(fakes.network_a.ads.size(), 1u);
    EXPECT_EQ(fakes.network_b.game_ids.size(), 1u);
    const entity_id gone = second.self().id();
    tw.step();
    EXPECT_EQ(find_entity(gone), nullptr);
    EXPECT_EQ(AdsController::adsController, &c);
}

TEST_F(AdsControllerTest, DestroyedControllerCountsAsAbsent) {
    auto& c = make_controller();
    destroy(c.self());
    tw.step();
    EXPECT_EQ(AdsController::adsController, nullptr);
    auto& next = make_controller("ads again");
    EXPECT_EQ(AdsController::adsController, &next);
    EXPECT_FALSE(next.self().dying());
}

TEST_F(AdsControllerTest, NetworkThreadEventsAreHandledOnTheMainThreadInArrivalOrder) {
    auto& c = make_controller();
    recording_listener listener;
    ad(0).deliver_loaded();
    c.showInterstial(&listener);
    ad(0).deliver_opening();
    ad(0).deliver_closed();
    ad(0).deliver_opening();
    EXPECT_TRUE(listener.events.empty());
    EXPECT_FALSE(AdsController::loadingAds);
    tw.step();
    EXPECT_TRUE(AdsController::loadingAds);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"opened", "closed", "opened"}));
    for (const auto& id : listener.threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

TEST_F(AdsControllerTest, PlacementIsShownOnceWhenReadyAskingEveryHalfSecond) {
    make_controller();
    tw.add_scene(R"({"scene": "MainMenu", "entities": [{"name": "menu"}]})");
    tw.run_for(1.6);
    // Asked at creation, then at 0.5, 1.0 and 1.5 s of game time.
    EXPECT_EQ(fakes.network_b.asked.size(), 4u);
    EXPECT_TRUE(fakes.network_b.shown.empty());
    // The asking goes on whatever scene is loaded.
    tw.load("MainMenu");
    fakes.network_b.ready = true;
    tw.run_for(2.0);
    EXPECT_EQ(fakes.network_b.shown, std::vector<std::string>{"bannel"});
    EXPECT_EQ(fakes.network_b.asked.size(), 5u);
    for (const auto& id : fakes.network_b.asked) {
        EXPECT_EQ(id, "bannel");
    }
}

TEST_F(AdsControllerTest, RequestBannerLoadsAndShowsATopBanner) {
    auto& c = make_controller();
    c.RequestBanner();
    ASSERT_EQ(fakes.network_a.banners.size(), 1u);
    const auto& b = *fakes.network_a.banners[0];
    EXPECT_EQ(b.unit_id(), testing::test_ids().banner_unit_id);
    EXPECT_EQ(b.size().width, 320);
    EXPECT_EQ(b.size().height, 50);
    EXPECT_EQ(b.position(), banner_position::top);
    ASSERT_EQ(b.requests.size(), 1u);
    EXPECT_EQ(b.requests[0].test_device_id, testing::test_ids().test_device_id);
    EXPECT_EQ(b.shows, 1);
}

} // namespace
} // namespace wj
