/*
 * Starts the advert network, then requests one interstitial ahead of need.
 */
#include "services/InterstitialInitialisation.hpp"

#include "platform/service_settings.hpp"

namespace wj {

void InterstitialInitialisation::on_first_frame() {
    const service_identifiers& ids = service_ids();
    advert_network_a().initialise(ids.application_id);
    std::shared_ptr<wj::interstitial>& ad = interstitial.get();
    ad = advert_network_a().create_interstitial(ids.interstitial_unit_id);
    // The slot is filled first, replacing what it held; a null advert stays there and nothing
    // loads.
    if (ad != nullptr) {
        // An ordinary request, without the test device.
        ad->load(build_advert_request());
    }
}

} // namespace wj
