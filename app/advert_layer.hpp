#pragma once
// Puts the open advert cards on the display's top layer: the front card drawn over the game, its
// close control once it is pressable, and every press kept from the game while a card is up.
// Here, where the display and the services meet, so neither library needs the other.

#include "engine/display/top_layer.hpp"
#include "engine/services/advert_card.hpp"

#include <functional>
#include <utility>
#include <vector>

namespace wj {

/// `cards` must outlive the display; `clock` reads the game's real-time clock.
inline void show_advert_cards_on_display(advert_cards& cards, std::function<double()> clock) {
    top_layer_hooks& hooks = display_top_layer();
    hooks.cards = [&cards, clock] {
        std::vector<top_layer_card> out;
        if (auto card = cards.front()) {
            top_layer_card o;
            o.art = "advert_card";
            o.text = card->title;
            o.closable = clock() >= card->close_enabled_at;
            // A press on the close control goes to the cards like any other press on them: the
            // cards decide, on the same clock, whether it closes the front one.
            o.close = [&cards, clock] { cards.press(clock(), true); };
            out.push_back(std::move(o));
        }
        for (const advert_banner& b : cards.banners()) {
            top_layer_card o;
            o.place = b.top ? card_place::top_strip : card_place::bottom_strip;
            o.text = b.title;
            out.push_back(std::move(o));
        }
        return out;
    };
    // The close control is the display's to hit; any other press on a card goes nowhere.
    hooks.press = [&cards, clock](vec2) { return cards.press(clock(), false); };
}

} // namespace wj
