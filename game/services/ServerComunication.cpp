#include "services/ServerComunication.hpp"

#include "platform/frame_loop.hpp"
#include "platform/kv_store.hpp"
#include "platform/log.hpp"
#include "platform/offerwall.hpp"
#include "platform/scenes.hpp"
#include "platform/service_settings.hpp"
#include "services/AdsController.hpp"

namespace wj {

namespace {

constexpr const char* visited_key = "isParseCalledNew";
constexpr const char* chosen_key = "isAppFlyerCalled";

// The sequence component on that entity, if it is still there to run its hooks.
ServerComunication* live_on(const entity_ref& owner) {
    entity* e = owner.get();
    if (e == nullptr || e->dying() || !e->active_in_hierarchy()) {
        return nullptr;
    }
    return e->get<ServerComunication>();
}

bool first_advert_outcome_known() {
    if (AdsController::adsController == nullptr) {
        // No controller will ever report; waiting would keep the player here for good.
        log_info("ServerComunication.waitForAds: no AdsController in the start-up scene; not waiting for adverts");
        return true;
    }
    return AdsController::loadingAds;
}

} // namespace

bool counts_as_chosen(std::int32_t count, std::int32_t period) {
    // In 64 bits -2^31 / -1 cannot overflow; periods 0 and -1 keep their own rules all the same.
    const std::int64_t a = count;
    const std::int64_t b = period;
    std::int64_t r = 0;
    if (b == 0) {
        r = a;
    } else if (b == -1) {
        r = 0;
    } else {
        r = a - b * (a / b);
    }
    return r == 0;
}

void ServerComunication::on_first_frame() {
    call_after(self(), 0.5, [owner = entity_ref(&self())] {
        if (ServerComunication* s = live_on(owner)) {
            s->callNextFunctions();
        }
    });
    callAppFlyer();
}

void ServerComunication::on_frame() {
    save_if_requested();
}

void ServerComunication::save_if_requested() {
    if (callAppFlyerV) {
        store_save();
        callAppFlyerV = false;
    }
}

void ServerComunication::callAppFlyer() {
    if (store_get_int(visited_key, 0) == 0) {
        // Nothing waits for the fetch: its continuation runs whenever it completes.
        auto fetch = query_class(service_ids().counter_class).fetch(service_ids().counter_object_id);
        fetch->continue_with(
            [starter = entity_ref(&self())](const fetch_outcome& outcome) { counter_fetched(starter, outcome); });
        return;
    }
    if (store_get_int(chosen_key, 0) == 1) {
        start(connectOfferwall());
    }
}

void ServerComunication::counter_fetched(entity_ref starter, const fetch_outcome& outcome) {
    // The record and the decision stay on this worker; a missing, null or out-of-range field
    // counts as a failed fetch and raises nothing.
    visit result = visit::failed;
    if (outcome.ok()) {
        cloud_record& record = *outcome.record;
        const auto count = record.get_int("TotalCalls");
        const auto period = count ? record.get_int("AppFlyerCalls") : std::nullopt;
        if (count && period) {
            record.increment("TotalCalls", 1);
            record.save_in_background();
            result = counts_as_chosen(*count, *period) ? visit::chosen : visit::not_chosen;
        }
    }
    // The store and the routines are the main thread's. The engine owns this queue, so the
    // writes are made even when the start-up scene has gone by the time the fetch completes:
    // losing the visited mark would count this installation again at its next launch.
    post_to_main_thread([starter, result] { record_visit(starter, result); });
}

void ServerComunication::record_visit(entity_ref starter, visit result) {
    // Marked as visited whatever the fetch brought.
    store_set_int(visited_key, 1);
    if (result == visit::failed) {
        return;
    }
    ServerComunication* sequence = live_on(starter);
    if (result == visit::chosen) {
        store_set_int(chosen_key, 1);
        if (sequence != nullptr) {
            sequence->start(connectOfferwall());
        } else if (AdsController::adsController != nullptr && !AdsController::adsController->dying()) {
            // The start-up scene has gone; the persistent controller's entity runs it instead.
            AdsController::adsController->start(connectOfferwall());
        } else {
            offerwall_service().connect(service_ids().offerwall_sdk_key);
        }
    }
    // Raised after the writes, so the save it triggers includes them.
    callAppFlyerV = true;
    if (sequence == nullptr) {
        // No per-frame hook is left to act on the request: act on it here.
        save_if_requested();
    }
}

void ServerComunication::callNextFunctions() {
    start(waitForAds(1));
}

routine ServerComunication::waitForAds(std::int32_t sceneToLoad) {
    while (!first_advert_outcome_known()) {
        co_await wait_gametime(0.5);
    }
    co_await wait_gametime(2.5);
    load_scene(sceneToLoad);
}

routine ServerComunication::connectOfferwall() {
    co_await wait_frame();
    offerwall_service().connect(service_ids().offerwall_sdk_key);
}

void ServerComunication::callAppflyer() {
    start(connectOfferwall());
}

} // namespace wj
