#include "engine/display/text_cache.hpp"

#include "engine/display/fonts.hpp"
#include "game/platform/display.hpp"

#include <SDL.h>

namespace wj {

text_cache::~text_cache() {
    clear();
}

void text_cache::clear() {
    for (auto& [k, e] : by_display_) {
        SDL_DestroyTexture(e.d.texture);
    }
    for (auto& [k, e] : loose_) {
        SDL_DestroyTexture(e.d.texture);
    }
    by_display_.clear();
    loose_.clear();
}

text_cache::drawn text_cache::render(SDL_Renderer* target, entry& e, const std::string& text, int px, int align) {
    SDL_DestroyTexture(e.d.texture);
    e.d = {};
    e.px = px;
    if (text.empty()) {
        return e.d;
    }
    SDL_Surface* s = fonts_.render(text, true, px, align);
    ++renders_;
    if (!s) {
        return e.d;
    }
    e.d.texture = SDL_CreateTextureFromSurface(target, s);
    e.d.width = s->w;
    e.d.height = s->h;
    SDL_FreeSurface(s);
    if (e.d.texture) {
        SDL_SetTextureBlendMode(e.d.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(e.d.texture, SDL_ScaleModeLinear);
    }
    return e.d;
}

text_cache::drawn text_cache::get(SDL_Renderer* target, const text_display& t, int px) {
    const entity_id id = t.owner() ? t.owner()->id() : 0;
    auto [it, fresh] = by_display_.try_emplace({id, &t});
    entry& e = it->second;
    e.used = true;
    if (fresh || e.revision != t.revision() || e.px != px) {
        e.revision = t.revision();
        const int align = t.align == text_align::left ? -1 : t.align == text_align::right ? 1 : 0;
        render(target, e, t.text(), px, align);
    }
    return e.d;
}

text_cache::drawn text_cache::get_loose(SDL_Renderer* target, const std::string& text, int px) {
    auto [it, fresh] = loose_.try_emplace({text, px});
    entry& e = it->second;
    e.used = true;
    if (fresh) {
        render(target, e, text, px, 0);
    }
    return e.d;
}

void text_cache::sweep() {
    auto sweep_map = [](auto& m) {
        for (auto it = m.begin(); it != m.end();) {
            if (!it->second.used) {
                SDL_DestroyTexture(it->second.d.texture);
                it = m.erase(it);
            } else {
                it->second.used = false;
                ++it;
            }
        }
    };
    sweep_map(by_display_);
    sweep_map(loose_);
}

} // namespace wj
