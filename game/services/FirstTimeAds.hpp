#pragma once
// The advert of the first start: the first entity carrying this in the process shows an
// interstitial behind a loading overlay of its own; every later one does nothing.

#include "platform/scene_graph.hpp"
#include "services/AdsCallBack.hpp"

namespace wj {

class FirstTimeAds : public component, public AdsCallBack {
public:
    /// True until the first FirstTimeAds of the process starts.
    static bool isFristTime;
    static void reset_to_process_start();

    /// Its loading overlay.
    entity_ref loadingScene;

    void on_first_frame() override;

    void showAds();

    void AdsIsOpened() override;
    void AdsIsClosed() override;
};

} // namespace wj
