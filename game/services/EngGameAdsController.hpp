#pragma once
// The end-of-run advert: the death sequence asks it for an interstitial after every second run,
// and it keeps a loading overlay up while the advert is awaited and open.

#include "platform/scene_graph.hpp"
#include "services/AdsCallBack.hpp"

namespace wj {

class EngGameAdsController : public component, public AdsCallBack {
public:
    /// The end-of-run loading overlay.
    entity_ref gameLoadingAds;

    bool has_frame_hooks() const override { return false; }
    void on_create() override;

    void startShowingAds();

    void AdsIsOpened() override;
    void AdsIsClosed() override;
};

} // namespace wj
