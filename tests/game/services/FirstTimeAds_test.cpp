// The first advert: only the first listener of the process shows one, and with nothing loaded it
// hides its overlay again.

#include "game/services/FirstTimeAds.hpp"
#include "tests/game/services/listener_world.hpp"

#include <gtest/gtest.h>

namespace wj {
namespace {

using testing::ListenerTest;
using testing::logged;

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

} // namespace
} // namespace wj
