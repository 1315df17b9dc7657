// The start-up scene with the engine's own services: the advert controller's first request,
// the counter visit on the embedded cloud store, the offerwall, and the move to the menu.

#include "engine/services/local_offerwall.hpp"
#include "engine/services/service_config.hpp"
#include "engine/services/service_host.hpp"
#include "game/services/register.hpp"
#include "tests/game/services/fake_services.hpp"
#include "tests/support/paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace wj {
namespace {

namespace fs = std::filesystem;

TEST(StartupScene, ReachesTheMenuAndConnectsAChosenInstallationWithTheEngineServices) {
    const fs::path dir = testing::scratch_path("startup-scene");
    fs::remove_all(dir);
    fs::create_directories(dir);
    service_config cfg = default_service_config();
    std::ostringstream out, err;
    // A period of 1 chooses every installation.
    ASSERT_EQ(create_counter(cfg, dir.string(), "1", out, err), 0) << err.str();
    {
        testing::test_world tw{register_services_components};
        service_host services(tw.w(), cfg, dir.string(), true);
        tw.add_scene(R"({"scene": "Startup", "entities": [
            {"name": "AdsController", "components": [{"type": "AdsController"}]},
            {"name": "ServerComunication", "components": [{"type": "ServerComunication"}]}
        ]})");
        tw.add_scene(R"({"scene": "MainMenu", "entities": [{"name": "menu"}]})");
        tw.library().set_build_order({"Startup", "MainMenu"});
        tw.load("Startup");
        double menu_at = -1.0;
        while (menu_at < 0.0 && tw.w().game_time() < 10.0) {
            tw.step();
            if (tw.w().scene_name() == "MainMenu") {
                menu_at = tw.w().game_time();
            }
        }
        // Network A answers a second after the request; the next test of the flag is at 1.5 s.
        EXPECT_NEAR(menu_at, 4.0, 1e-6);
        const auto lines = testing::logged(tw);
        const bool outcome_logged = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l == "HandleAdLoaded event received" || l.rfind("HandleFailedToReceiveAd event received", 0) == 0;
        });
        EXPECT_TRUE(outcome_logged);
        ASSERT_NE(AdsController::adsController, nullptr);
        EXPECT_TRUE(AdsController::loadingAds);
        EXPECT_TRUE(services.offerwall_stand_in().connected());
        EXPECT_EQ(tw.saved().saved.at("isParseCalledNew"), 1);
        EXPECT_EQ(tw.saved().saved.at("isAppFlyerCalled"), 1);
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace wj
