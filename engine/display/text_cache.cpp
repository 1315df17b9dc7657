/*
 * Keeps rendered texts as SDL textures in two maps, one keyed by the display that shows the text,
 * the other by the string and its pixel size. Both getters find or create an entry, mark it used
 * and call the shared render step only when the entry is new or no longer fits the request. The
 * sweep destroys entries not requested since the previous sweep. The cache owns textures and pixel
 * copies; callers only borrow them.
 */
#include "engine/display/text_cache.hpp"

#include "engine/display/fonts.hpp"
#include "game/platform/display.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace wj {

namespace {

// The smallest rectangle that holds every pixel of `s` (ARGB) with any alpha; empty for none.
SDL_Rect inked_part(SDL_Surface* s) {
    // The bounds start inside out, so the first inked pixel sets all four; x1 still at -1 after
    // the scan means there was no ink.
    int x0 = s->w;
    int y0 = s->h;
    int x1 = -1;
    int y1 = -1;
    for (int y = 0; y < s->h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) +
                                                                 static_cast<std::ptrdiff_t>(y) * s->pitch);
        for (int x = 0; x < s->w; ++x) {
            if ((row[x] >> 24) != 0) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = y;
            }
        }
    }
    if (x1 < 0) {
        return {0, 0, 0, 0};
    }
    // Both ends are inclusive, hence the + 1: ink in columns 3 to 7 is 5 wide.
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

} // namespace

// SDL frees a renderer's textures along with it, so the cache must be emptied before its renderer
// is destroyed.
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

text_cache::drawn text_cache::render(SDL_Renderer* target, entry& e, const std::string& text, int px, int align,
                                     bool trim, bool keep_pixels) {
    SDL_DestroyTexture(e.d.texture);
    e.d = {};
    e.pixels.clear();
    e.rows.clear();
    e.px = px;
    e.trim = trim;
    // The entry already holds px and trim here, so an empty text counts as up to date and is not
    // tried again on the next request.
    if (text.empty()) {
        return e.d;
    }
    SDL_Surface* s = fonts_.render(text, true, px, align);
    ++renders_;
    if (!s) {
        return e.d;
    }
    e.d.width = s->w;
    e.d.height = s->h;
    SDL_Rect ink{0, 0, s->w, s->h};
    if (trim) {
        ink = inked_part(s);
    }
    e.d.ink_x = ink.x;
    e.d.ink_y = ink.y;
    e.d.ink_w = ink.w;
    e.d.ink_h = ink.h;
    if (ink.w > 0 && ink.h > 0) {
        SDL_Surface* part = s;
        if (ink.w != s->w || ink.h != s->h) {
            // This surface borrows the pixels of `s`, starting at the ink's corner (4 bytes a
            // pixel) and keeping the full pitch, so `s` must outlive it.
            part = SDL_CreateRGBSurfaceWithFormatFrom(static_cast<std::uint8_t*>(s->pixels) +
                                                          static_cast<std::ptrdiff_t>(ink.y) * s->pitch + ink.x * 4,
                                                      ink.w, ink.h, 32, s->pitch, SDL_PIXELFORMAT_ARGB8888);
        }
        e.d.texture = part ? SDL_CreateTextureFromSurface(target, part) : nullptr;
        Uint32 format = 0;
        // Pixels are kept only when the texture has the copy's own format, ARGB8888; otherwise
        // both pointers stay null.
        if ((trim || keep_pixels) && e.d.texture &&
            SDL_QueryTexture(e.d.texture, &format, nullptr, nullptr, nullptr) == 0 &&
            format == SDL_PIXELFORMAT_ARGB8888) {
            e.pixels.resize(static_cast<std::size_t>(ink.w) * static_cast<std::size_t>(ink.h));
            for (int y = 0; y < ink.h; ++y) {
                // Row by row, because the source pitch can exceed the ink's width while the copy
                // is packed tight.
                std::memcpy(&e.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(ink.w)],
                            static_cast<const std::uint8_t*>(part->pixels) +
                                static_cast<std::ptrdiff_t>(y) * part->pitch,
                            static_cast<std::size_t>(ink.w) * 4);
            }
            e.rows = find_ink_rows(e.pixels.data(), ink.w, ink.h);
            // These point into the entry's own vectors, so a returned `drawn` is good only until
            // the entry is rendered again, swept or cleared.
            e.d.pixels = e.pixels.data();
            e.d.rows = e.rows.data();
        }
        if (part != s) {
            SDL_FreeSurface(part);
        }
    }
    SDL_FreeSurface(s);
    if (e.d.texture) {
        SDL_SetTextureBlendMode(e.d.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(e.d.texture, SDL_ScaleModeLinear);
    }
    return e.d;
}

text_cache::drawn text_cache::get(SDL_Renderer* target, const text_display& t, int px, bool trim) {
    // A later display can reuse a destroyed one's address, so the owner's id is part of the key
    // too.
    const entity_id id = t.owner() ? t.owner()->id() : 0;
    auto [it, fresh] = by_display_.try_emplace({id, &t});
    entry& e = it->second;
    e.used = true;
    if (fresh || e.revision != t.revision() || e.px != px || e.trim != trim) {
        e.revision = t.revision();
        const int align = t.align == text_align::left ? -1 : t.align == text_align::right ? 1 : 0;
        render(target, e, t.text(), px, align, trim, trim);
    }
    return e.d;
}

text_cache::drawn text_cache::get_loose(SDL_Renderer* target, const std::string& text, int px, bool keep_pixels) {
    auto [it, fresh] = loose_.try_emplace({text, px});
    entry& e = it->second;
    e.used = true;
    // Text and size are in the key, so neither can go stale; an entry is redone only to add pixels
    // that an earlier request did not ask for.
    if (fresh || (keep_pixels && !e.d.pixels && e.d.texture)) {
        render(target, e, text, px, 0, false, keep_pixels);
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
                // Clearing the mark gives the entry until the next sweep to be requested again.
                it->second.used = false;
                ++it;
            }
        }
    };
    sweep_map(by_display_);
    sweep_map(loose_);
}

} // namespace wj
