// The end-of-run advert controller: its overlay stays up from the request until the advert
// closes, and is hidden at once when nothing can be shown.

#include "game/services/EngGameAdsController.hpp"
#include "tests/game/services/listener_world.hpp"

#include <gtest/gtest.h>

namespace wj {
namespace {

using testing::ListenerTest;
using testing::logged;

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
        testing::test_world world{register_services_components};
        testing::installed_fakes own;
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

} // namespace
} // namespace wj
