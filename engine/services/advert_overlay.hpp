#pragma once
// Puts the open advert cards on the display's overlay: the front card drawn over the game, its
// close control once it is pressable, and every press kept from the game while a card is up.
// Header only, so the services library does not need the display; include it where both meet.

#include "engine/display/overlay.hpp"
#include "engine/services/advert_card.hpp"

#include <functional>
#include <utility>

namespace wj {

/// `cards` must outlive the display; `clock` reads the game's real-time clock.
inline void show_advert_cards_on_display(advert_cards& cards, std::function<double()> clock) {
    overlay_hooks& hooks = display_overlay();
    hooks.cards = [&cards, clock] {
        std::vector<overlay_card> out;
        if (auto card = cards.front()) {
            overlay_card o;
            o.art = "advert_card";
            o.text = card->title;
            o.closable = clock() >= card->close_enabled_at;
            o.close = [&cards, id = card->id] { cards.close(id); };
            out.push_back(std::move(o));
        }
        for (const advert_banner& b : cards.banners()) {
            overlay_card o;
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
