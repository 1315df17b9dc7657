#include "services/EngGameAdsController.hpp"

#include "platform/log.hpp"
#include "services/AdsController.hpp"
#include "services/loading_overlay.hpp"

namespace wj {

void EngGameAdsController::on_create() {
    show_loading_overlay(gameLoadingAds, false);
}

void EngGameAdsController::startShowingAds() {
    log_info("showwwwwing 2");
    show_loading_overlay(gameLoadingAds, true);
    // With nothing loaded the overlay is hidden again within this call.
    show_interstitial_to(this);
}

void EngGameAdsController::AdsIsOpened() {
    show_loading_overlay(gameLoadingAds, true);
}

void EngGameAdsController::AdsIsClosed() {
    show_loading_overlay(gameLoadingAds, false);
}

} // namespace wj
