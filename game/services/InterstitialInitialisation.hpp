#pragma once
// A stand-alone initialiser of network A that preloads an interstitial into a slot of its own.

#include "platform/interstitial_network.hpp"
#include "platform/scene_graph.hpp"

#include <memory>

namespace wj {

class InterstitialInitialisation : public component {
public:
    /// The preloaded interstitial; nothing shows it.
    static std::shared_ptr<wj::interstitial> interstitial;
    static void reset_to_process_start();

    void on_first_frame() override;
};

} // namespace wj
