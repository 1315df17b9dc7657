#pragma once
// The start-up scene's sequence: count this installation once in the shared counter record and
// decide whether it connects to the offerwall, then move on to the menu once the advert
// controller knows how its first interstitial request went.

#include "platform/cloud_store.hpp"
#include "platform/scene_graph.hpp"
#include "platform/world_state.hpp"

#include <cstdint>

namespace wj {

struct counter_visit_state {
    bool callAppFlyerV = false;
};

class ServerComunication : public component {
public:
    /// Save request: raised once the counter visit's key writes are in, cleared by the next
    /// per-frame hook after it saved the store.
    static constexpr world_field<counter_visit_state, bool, &counter_visit_state::callAppFlyerV> callAppFlyerV{};

    void on_first_frame() override;
    void on_frame() override;

    void callAppFlyer();
    void callNextFunctions();
    routine waitForAds(std::int32_t sceneToLoad);
    /// Waits one frame, then connects to the offerwall. It needs nothing of the component, so a
    /// visit that ends after the start-up scene has gone can run it on another entity.
    static routine connectOfferwall();
    void callAppflyer();

private:
    enum class visit : std::uint8_t { failed, not_chosen, chosen };
    /// The fetch continuation, on a worker of the cloud store.
    static void counter_fetched(entity_ref starter, const fetch_outcome& outcome);
    /// Its key writes, offerwall start and save request, on the main thread.
    static void record_visit(entity_ref starter, visit result);
    static void save_if_requested();
};

/// Whether the installation that read `count` from the counter is one of every `period`: the
/// remainder count - period * trunc(count / period) is 0, where a period of 0 leaves the count
/// itself and a period of -1 leaves 0. Never divides by zero, never overflows.
bool counts_as_chosen(std::int32_t count, std::int32_t period);

} // namespace wj
