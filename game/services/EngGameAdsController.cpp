#include "services/EngGameAdsController.hpp"

#include "platform/log.hpp"
#include "services/AdsController.hpp"
#include "services/overlay.hpp"

namespace wj {

void EngGameAdsController::on_create() {
    show_overlay(gameLoadingAds, false);
}

void EngGameAdsController::startShowingAds() {
    log_info("showwwwwing 2");
    show_overlay(gameLoadingAds, true);
    // With nothing loaded the overlay is hidden again within this call.
    show_interstitial_to(this);
}

void EngGameAdsController::AdsIsOpened() {
    show_overlay(gameLoadingAds, true);
}

void EngGameAdsController::AdsIsClosed() {
    show_overlay(gameLoadingAds, false);
}

} // namespace wj
