// The advert listeners: the end-of-run controller's overlay, the once-per-process first advert,
// and the stand-alone initialiser.

#include "game/services/EngGameAdsController.hpp"
#include "game/services/FirstTimeAds.hpp"
#include "game/services/InterstitialInitialisation.hpp"
#include "game/services/register.hpp"
#include "tests/game/services/fake_services.hpp"

#include <gtest/gtest.h>

namespace wj {
namespace {

using testing::logged;

class ListenerTest : public ::testing::Test {
protected:
    ListenerTest() {
        tw.add_scene(R"({"scene": "walljump", "entities": [
            {"name": "loading overlay", "active": true},
            {"name": "end of run ads", "components": [{"type": "EngGameAdsController", "gameLoadingAds": "loading overlay"}]}
        ]})");
        tw.add_scene(R"({"scene": "MainMenu", "entities": [
            {"name": "first loading", "active": false},
            {"name": "first ads", "components": [{"type": "FirstTimeAds", "loadingScene": "first loading"}]}
        ]})");
    }
    void make_controller(bool loaded) {
        tw.w().create_entity("ads").add<AdsController>();
        if (loaded) {
            fakes.network_a.latest().deliver_loaded();
        }
        tw.step();
    }
    entity& named(const std::string& name) {
        for (const auto& e : tw.w().entities()) {
            if (e->name() == name && !e->dying()) {
                return *e;
            }
        }
        throw std::runtime_error("no entity named " + name);
    }

    testing::installed_fakes fakes;
    testing::test_world tw{register_services_components};
};

TEST_F(ListenerTest, EndOfRunOverlayStaysUpFromTheRequestUntilTheAdvertCloses) {
    make_controller(true);
    tw.load("walljump");
    entity& overlay = named("loading overlay");
    EXPECT_FALSE(overlay.active_self()) << "hidden at creation";
    auto* ender = find_first_active<EngGameAdsController>();
    ASSERT_NE(ender, nullptr);
    ender->startShowingAds();
    const auto lines = logged(tw);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "showwwwwing 2");
    EXPECT_EQ(lines.back(), "SHOW INTERTIAL True");
    EXPECT_TRUE(overlay.active_self());
    fakes.network_a.ads[0]->deliver_opening();
    tw.step();
    EXPECT_TRUE(overlay.active_self());
    fakes.network_a.ads[0]->deliver_closed();
    tw.step();
    EXPECT_FALSE(overlay.active_self());
}

TEST_F(ListenerTest, EndOfRunOverlayIsHiddenWithinTheCallWhenNothingCanBeShown) {
    struct row {
        bool controller;
        const char* last_line;
    };
    for (const row r :
         {row{true, "SHOW INTERTIAL False"}, row{false, "no AdsController in the process: no interstitial shown"}}) {
        testing::installed_fakes own;
        testing::test_world world{register_services_components};
        world.add_scene(R"({"scene": "walljump", "entities": [
            {"name": "loading overlay"},
            {"name": "end of run ads", "components": [{"type": "EngGameAdsController", "gameLoadingAds": "loading overlay"}]}
        ]})");
        if (r.controller) {
            world.w().create_entity("ads").add<AdsController>();
        }
        world.load("walljump");
        auto* ender = find_first_active<EngGameAdsController>();
        ASSERT_NE(ender, nullptr);
        ender->startShowingAds();
        EXPECT_FALSE(ender->gameLoadingAds->active_self());
        EXPECT_EQ(logged(world).back(), r.last_line);
    }
}

TEST_F(ListenerTest, OnlyTheFirstFirstTimeAdsOfTheProcessShowsAnAdvert) {
    make_controller(true);
    tw.load("MainMenu");
    tw.step();
    entity& overlay = named("first loading");
    EXPECT_TRUE(overlay.active_self());
    EXPECT_EQ(fakes.network_a.ads[0]->shows, 1);
    EXPECT_FALSE(FirstTimeAds::isFristTime);
    fakes.network_a.ads[0]->deliver_closed();
    tw.step();
    EXPECT_FALSE(overlay.active_self());

    // Back to the menu: its FirstTimeAds neither shows nor touches its overlay.
    const auto lines = logged(tw).size();
    tw.load("MainMenu");
    named("first loading").set_active(true);
    tw.step();
    EXPECT_TRUE(named("first loading").active_self());
    EXPECT_EQ(logged(tw).size(), lines);
    EXPECT_EQ(fakes.network_a.ads.size(), 2u);
}

TEST_F(ListenerTest, FirstTimeAdsWithNothingLoadedHidesItsOverlayAgain) {
    make_controller(false);
    tw.load("MainMenu");
    tw.step();
    EXPECT_FALSE(named("first loading").active_self());
    EXPECT_EQ(logged(tw).back(), "SHOW INTERTIAL False");
    EXPECT_FALSE(FirstTimeAds::isFristTime);
}

TEST_F(ListenerTest, InterstitialInitialisationPreloadsWithoutTheTestDevice) {
    tw.w().create_entity("init").add<InterstitialInitialisation>();
    tw.step();
    ASSERT_EQ(fakes.network_a.initialised.size(), 1u);
    EXPECT_EQ(fakes.network_a.initialised[0], testing::test_ids().application_id);
    ASSERT_EQ(fakes.network_a.ads.size(), 1u);
    EXPECT_EQ(InterstitialInitialisation::interstitial, fakes.network_a.ads[0]);
    ASSERT_EQ(fakes.network_a.ads[0]->requests.size(), 1u);
    EXPECT_TRUE(fakes.network_a.ads[0]->requests[0].test_device_id.empty());
    // Nothing listens to it: its outcome reaches no one.
    fakes.network_a.ads[0]->deliver_loaded();
    tw.step();
    EXPECT_TRUE(logged(tw).empty());
}

} // namespace
} // namespace wj
