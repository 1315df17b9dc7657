#pragma once
// The game's one advert controller. It lives from the start-up scene to the end of the process,
// keeps an interstitial of network A requested, shows it to a listener on request, and shows
// network B's placement once it is ready.

#include "platform/interstitial_network.hpp"
#include "platform/scene_graph.hpp"
#include "platform/world_state.hpp"
#include "services/AdsCallBack.hpp"

#include <memory>
#include <string>
#include <vector>

namespace wj {

class AdsController;

/// The advert controller of one world.
struct advert_controller_state {
    AdsController* adsController = nullptr;
    bool loadingAds = false;
};

class AdsController : public component {
public:
    /// The registered controller; null until the first one is created, and null again should
    /// it be destroyed.
    static constexpr world_field<advert_controller_state, AdsController*, &advert_controller_state::adsController>
        adsController{};
    /// True once the first interstitial request has loaded or failed; never set back.
    static constexpr world_field<advert_controller_state, bool, &advert_controller_state::loadingAds> loadingAds{};

    ~AdsController() override;

    bool has_frame_hooks() const override { return false; }
    void on_create() override;

    /// Shows the interstitial if one is loaded, otherwise tells the listener it closed; then
    /// requests a new one in either case. The listener may be null.
    void showInterstial(AdsCallBack* adsCallBack);

    void RequestInterstitialInt();
    void RequestInterstitial();
    routine ShowBannerWhenReady();
    void RequestBanner();

    void HandleOnAdOpened(wj::interstitial& sender, const advert_event& args);
    void HandleOnAdClosed(wj::interstitial& sender, const advert_event& args);
    void HandleOnAdLoaded(wj::interstitial& sender, const advert_event& args);
    void HandleOnAdFailedToLoad(wj::interstitial& sender, const advert_failure& args);

    void showNewSceneMan() {}

private:
    enum class handlers { all, opening_and_closed };
    void request(handlers which);

    std::shared_ptr<banner> bannerView;
    std::shared_ptr<wj::interstitial> interstitial;
    std::string gameId = service_ids().game_id;
    std::string placementId = "bannel";
    callback_ref adsCallBack;
    // Adverts shown and not yet closed: kept alive so their closed events still arrive after
    // `interstitial` has moved on to a newer request.
    std::vector<std::shared_ptr<wj::interstitial>> showing;
};

} // namespace wj

namespace wj {

/// The listeners' way to the registered controller. With no controller in the process nothing
/// can be shown, so the listener hears at once that the advert closed, as when none is loaded.
void show_interstitial_to(AdsCallBack* listener);

} // namespace wj
