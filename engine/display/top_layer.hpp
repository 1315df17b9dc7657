#pragma once
// The display's top layer: cards drawn over the whole game (advert cards). The services say what
// to show, the display draws it above everything and routes presses to it first.

#include "platform/math.hpp"

#include <functional>
#include <string>
#include <vector>

namespace wj {

struct top_layer_card {
    /// Drawn centred over the picture, as wide as fits; a plain white card when empty or unknown.
    std::string art;
    /// A title across the card's middle.
    std::string text;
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

/// The process's hooks; set them before the window opens.
top_layer_hooks& display_top_layer();

} // namespace wj
