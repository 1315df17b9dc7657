#pragma once
// The advert of the first start: the first entity carrying this in the process shows an
// interstitial behind a loading overlay of its own; every later one does nothing.

#include "platform/scene_graph.hpp"
#include "platform/world_state.hpp"
#include "services/AdsCallBack.hpp"

namespace wj {

struct first_start_state {
    bool isFristTime = true;
};

class FirstTimeAds : public component, public AdsCallBack {
public:
    /// True until the first FirstTimeAds of the world starts.
    static constexpr world_field<first_start_state, bool, &first_start_state::isFristTime> isFristTime{};

    /// Its loading overlay.
    entity_ref loadingScene;

    void on_first_frame() override;

    void showAds();

    void AdsIsOpened() override;
    void AdsIsClosed() override;
};

} // namespace wj
