#include "services/InterstitialInitialisation.hpp"

#include "platform/service_settings.hpp"

namespace wj {

std::shared_ptr<wj::interstitial> InterstitialInitialisation::interstitial;

void InterstitialInitialisation::reset_to_process_start() {
    interstitial.reset();
}

void InterstitialInitialisation::on_first_frame() {
    const service_identifiers& ids = service_ids();
    advert_network_a().initialise(ids.application_id);
    interstitial = advert_network_a().create_interstitial(ids.interstitial_unit_id);
    if (interstitial != nullptr) {
        // An ordinary request, without the test device.
        interstitial->load(build_advert_request());
    }
}

} // namespace wj
