#include "services/AdsController.hpp"

#include "platform/frame_loop.hpp"
#include "platform/log.hpp"
#include "platform/placement_network.hpp"
#include "platform/service_settings.hpp"

#include <algorithm>
#include <utility>

namespace wj {

namespace {

// Network A calls its handlers on a thread of its own, and everything the controller touches
// belongs to the main thread. So a handler only hands its event over; the engine's queue keeps
// the order of arrival. A controller that is gone by then receives nothing.
template <class Args>
auto handed_to_main_thread(entity_ref owner, std::weak_ptr<wj::interstitial> ad,
                           void (AdsController::*handle)(wj::interstitial&, const Args&)) {
    return [owner, ad = std::move(ad), handle](wj::interstitial&, const Args& args) {
        post_to_main_thread([owner, sender = ad.lock(), args, handle] {
            entity* e = owner.get();
            AdsController* controller = e != nullptr ? e->get<AdsController>() : nullptr;
            if (controller != nullptr && sender != nullptr) {
                (controller->*handle)(*sender, args);
            }
        });
    };
}

} // namespace

AdsController::~AdsController() {
    // One read from a scene file outside any world was never registered.
    advert_controller_state* registered = world_state_or_null<advert_controller_state>();
    if (registered != nullptr && registered->adsController == this) {
        registered->adsController = nullptr;
    }
}

void AdsController::on_create() {
    if (adsController != nullptr && adsController != this && !adsController->dying()) {
        destroy(self());
        return;
    }
    loadingAds = false;
    advert_network_a().initialise(service_ids().application_id);
    RequestInterstitialInt();
    adsController = this;
    keep_across_scenes(self());
    advert_network_b().initialise(gameId, false);
    start(ShowBannerWhenReady());
}

void AdsController::showInterstial(AdsCallBack* listener) {
    const bool loaded = interstitial != nullptr && interstitial->is_loaded();
    log_info(std::string("SHOW INTERTIAL ") + (loaded ? "True" : "False"));
    adsCallBack = listener;
    if (interstitial != nullptr && interstitial->is_loaded()) {
        showing.push_back(interstitial);
        interstitial->show();
    } else if (AdsCallBack* l = adsCallBack.get()) {
        l->AdsIsClosed();
    }
    // Also right after a show: each loaded advert is shown at most once.
    RequestInterstitial();
}

void AdsController::RequestInterstitialInt() {
    request(handlers::all);
}

void AdsController::RequestInterstitial() {
    request(handlers::opening_and_closed);
}

void AdsController::request(handlers which) {
    const service_identifiers& ids = service_ids();
    // The previous interstitial keeps its handlers: the events of an advert being shown still
    // arrive after this replaces it.
    interstitial = advert_network_a().create_interstitial(ids.interstitial_unit_id);
    if (interstitial == nullptr) {
        return;
    }
    const entity_ref owner(&self());
    const std::weak_ptr<wj::interstitial> ad = interstitial;
    // The handlers go on before the load: a network that answers at once would otherwise
    // deliver the outcome to nobody, and the start-up scene would wait for it for ever.
    if (which == handlers::all) {
        interstitial->on_loaded(handed_to_main_thread(owner, ad, &AdsController::HandleOnAdLoaded));
        interstitial->on_failed_to_load(handed_to_main_thread(owner, ad, &AdsController::HandleOnAdFailedToLoad));
    }
    interstitial->on_opening(handed_to_main_thread(owner, ad, &AdsController::HandleOnAdOpened));
    interstitial->on_closed(handed_to_main_thread(owner, ad, &AdsController::HandleOnAdClosed));
    interstitial->load(build_advert_request(ids.test_device_id));
}

routine AdsController::ShowBannerWhenReady() {
    placement_network& network = advert_network_b();
    while (!network.is_ready(placementId)) {
        co_await wait_gametime(0.5);
    }
    network.show(placementId);
}

void AdsController::RequestBanner() {
    const service_identifiers& ids = service_ids();
    bannerView = advert_network_a().create_banner(ids.banner_unit_id, standard_banner, banner_position::top);
    if (bannerView == nullptr) {
        return;
    }
    bannerView->load(build_advert_request(ids.test_device_id));
    bannerView->show();
}

void AdsController::HandleOnAdOpened(wj::interstitial&, const advert_event&) {
    if (AdsCallBack* l = adsCallBack.get()) {
        l->AdsIsOpened();
    }
}

void AdsController::HandleOnAdClosed(wj::interstitial& sender, const advert_event&) {
    showing.erase(std::remove_if(showing.begin(), showing.end(), [&](const auto& ad) { return ad.get() == &sender; }),
                  showing.end());
    if (AdsCallBack* l = adsCallBack.get()) {
        l->AdsIsClosed();
    }
}

void AdsController::HandleOnAdLoaded(wj::interstitial&, const advert_event&) {
    log_info("HandleAdLoaded event received");
    loadingAds = true;
}

void AdsController::HandleOnAdFailedToLoad(wj::interstitial&, const advert_failure& args) {
    log_info("HandleFailedToReceiveAd event received with message: " + args.message);
    loadingAds = true;
}

} // namespace wj

namespace wj {

void show_interstitial_to(AdsCallBack* listener) {
    if (AdsController::adsController != nullptr && !AdsController::adsController->dying()) {
        AdsController::adsController->showInterstial(listener);
        return;
    }
    log_info("no AdsController in the process: no interstitial shown");
    if (listener != nullptr) {
        listener->AdsIsClosed();
    }
}

} // namespace wj
