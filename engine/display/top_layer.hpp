#pragma once
// The display's top layer: cards drawn over the whole game (advert cards). The services say what
// to show, the display draws it above everything and routes presses to it first.

#include "game/platform/math.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wj {

/// Where a card sits. A centred card and a whole-picture cover take every press; a strip along
/// an edge takes none, so the menu and the play below it go on as usual.
enum class card_place : std::uint8_t { centre, whole, top_strip, bottom_strip };

struct top_layer_card {
    card_place place = card_place::centre;
    /// Drawn centred over the picture, as wide as fits; a plain white card when empty or unknown.
    std::string art;
    /// A title across the card's middle (a cover: its heading; a strip: its label).
    std::string text;
    /// A cover's second line, large, below the heading.
    std::string detail;
    /// A cover's small hint at the foot of the picture.
    std::string hint;
    /// A cover: a press anywhere on the picture calls it, with the press's world point.
    std::function<void(vec2 world_point)> pressed;
    /// Shows the close control in the card's top right corner; pressing it calls `close`.
    bool closable = false;
    std::function<void()> close;
};

/// What the services plug into the display. Both run on the main thread.
struct top_layer_hooks {
    /// Asked before every draw: the cards to show now, the last one on top. While any card
    /// shows, presses go to the top card only (its close control), never to the game.
    std::function<std::vector<top_layer_card>()> cards;
    /// Sees each press (world units) before the game does; true keeps it from the game.
    std::function<bool(vec2 world_point)> press;
};

/// The last card that takes presses (the one on top of the others), or null.
inline const top_layer_card* top_pressable_card(const std::vector<top_layer_card>& cards) {
    for (auto it = cards.rbegin(); it != cards.rend(); ++it) {
        if (it->place == card_place::centre || it->place == card_place::whole) {
            return &*it;
        }
    }
    return nullptr;
}

/// The hooks of the world being stepped on this thread; set them before the window opens.
top_layer_hooks& display_top_layer();

} // namespace wj
