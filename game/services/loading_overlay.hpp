#pragma once
// The loading overlays the advert listeners show while an interstitial is awaited or open.

#include "platform/scene_graph.hpp"

namespace wj {

/// Shows or hides the overlay. A scene that sets none, or an overlay already gone with its
/// scene, leaves nothing to show.
inline void show_loading_overlay(const entity_ref& overlay, bool shown) {
    if (entity* e = overlay.get()) {
        e->set_active(shown);
    }
}

} // namespace wj
