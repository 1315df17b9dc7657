#pragma once
// A stand-alone initialiser of network A that preloads an interstitial into a slot of its own.

#include "platform/interstitial_network.hpp"
#include "platform/scene_graph.hpp"
#include "platform/world_state.hpp"

#include <memory>

namespace wj {

struct preloaded_interstitial_state {
    std::shared_ptr<wj::interstitial> interstitial;
};

class InterstitialInitialisation : public component {
public:
    /// The preloaded interstitial; nothing shows it.
    static constexpr world_field<preloaded_interstitial_state, std::shared_ptr<wj::interstitial>,
                                 &preloaded_interstitial_state::interstitial>
        interstitial{};

    void on_first_frame() override;
};

} // namespace wj
