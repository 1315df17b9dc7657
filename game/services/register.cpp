/*
 * Ties registry names to component types and, for two of them, to the entity reference holding
 * their loading overlay.
 */
#include "services/register.hpp"

#include "services/AdsController.hpp"
#include "services/EngGameAdsController.hpp"
#include "services/FirstTimeAds.hpp"
#include "services/InterstitialInitialisation.hpp"
#include "services/ServerComunication.hpp"

namespace wj {

void register_services_components(component_registry& registry) {
    registry.add<AdsController>("AdsController");
    // The strings stand apart from the C++ identifiers, so renaming a class or member alone leaves
    // its registered name as it was.
    registry.add<EngGameAdsController>("EngGameAdsController")
        .field("gameLoadingAds", &EngGameAdsController::gameLoadingAds);
    registry.add<FirstTimeAds>("FirstTimeAds").field("loadingScene", &FirstTimeAds::loadingScene);
    registry.add<InterstitialInitialisation>("InterstitialInitialisation");
    registry.add<ServerComunication>("ServerComunication");
}

} // namespace wj
