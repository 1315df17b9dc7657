/*
 * Puts the overlay up and requests the advert on one entity's first frame; the advert callbacks
 * then drive the overlay.
 */
#include "services/FirstTimeAds.hpp"

#include "services/AdsController.hpp"
#include "services/loading_overlay.hpp"

namespace wj {

void FirstTimeAds::on_first_frame() {
    if (isFristTime) {
        // Raised before the request, so a close reported during that call still hides it.
        show_loading_overlay(loadingScene, true);
        showAds();
    }
    isFristTime = false;
}

void FirstTimeAds::showAds() {
    show_interstitial_to(this);
}

void FirstTimeAds::AdsIsOpened() {
    show_loading_overlay(loadingScene, true);
}

void FirstTimeAds::AdsIsClosed() {
    show_loading_overlay(loadingScene, false);
}

} // namespace wj
