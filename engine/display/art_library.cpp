#include "engine/display/art_library.hpp"

#include "engine/display/art_raster.hpp"
#include "engine/display/view.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wj {

namespace {

// Each art keeps copies at this many sizes at most, and a copy not drawn for this many pictures
// is let go.
constexpr std::size_t most_sizes = 8;
constexpr std::uint64_t unused_draws = 120;

} // namespace

art_library::art_library(std::vector<art_definition> definitions, font_set& fonts) : fonts_(fonts) {
    for (auto& d : definitions) {
        std::string name = d.name;
        definitions_.emplace(std::move(name), std::move(d));
    }
}

art_library::~art_library() {
    for (auto& [name, m] : made_) {
        drop(m);
    }
}

void art_library::drop(const art_texture& t) {
    if (auto it = sized_.find(t.texture); it != sized_.end()) {
        for (const sized_copy& c : it->second) {
            SDL_DestroyTexture(c.texture);
        }
        sized_.erase(it);
    }
    SDL_DestroyTexture(t.texture);
}

const art_definition* art_library::find(std::string_view name) const {
    auto it = definitions_.find(name);
    return it == definitions_.end() ? nullptr : &it->second;
}

art_texture art_library::make(const art_definition& def, float scale) {
    const art_pixels px = rasterise(def, pixels_per_unit_ * scale, &fonts_);
    ++rasterisations_;
    // Keep the inked part, with a clear pixel around it for smooth scaling.
    int x0 = px.width;
    int y0 = px.height;
    int x1 = -1;
    int y1 = -1;
    for (int y = 0; y < px.height; ++y) {
        const std::uint32_t* row = &px.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(px.width)];
        for (int x = 0; x < px.width; ++x) {
            if (row[x] >> 24) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }
    if (x1 < 0) {
        x0 = y0 = 0;
        x1 = y1 = 0;
    }
    x0 = std::max(x0 - 1, 0);
    y0 = std::max(y0 - 1, 0);
    x1 = std::min(x1 + 1, px.width - 1);
    y1 = std::min(y1 + 1, px.height - 1);
    const int w = x1 - x0 + 1;
    const int h = y1 - y0 + 1;
    art_texture out;
    out.scale = scale;
    out.texture = SDL_CreateTexture(target_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!out.texture) {
        throw display_error("art \"" + def.name + "\": no texture of " + std::to_string(w) + "x" + std::to_string(h) +
                            ": " + SDL_GetError());
    }
    SDL_UpdateTexture(out.texture, nullptr,
                      &px.argb[static_cast<std::size_t>(y0) * static_cast<std::size_t>(px.width) + x0], px.width * 4);
    out.width = w;
    out.height = h;
    if (software_) {
        out.ink.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            std::memcpy(&out.ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)],
                        &px.argb[static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(px.width) + x0],
                        static_cast<std::size_t>(w) * 4);
        }
        out.ink_rows = find_ink_rows(out.ink.data(), w, h);
    }
    SDL_SetTextureBlendMode(out.texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(out.texture, SDL_ScaleModeLinear);
    const auto fw = static_cast<float>(px.width);
    const auto fh = static_cast<float>(px.height);
    out.u0 = static_cast<float>(x0) / fw;
    out.v0 = static_cast<float>(y0) / fh;
    out.u1 = static_cast<float>(x1 + 1) / fw;
    out.v1 = static_cast<float>(y1 + 1) / fh;
    return out;
}

void art_library::prepare(SDL_Renderer* target, float pixels_per_unit) {
    ++draws_;
    if (draws_ % unused_draws == 0) {
        for (auto& [source, copies] : sized_) {
            auto unused = [this](const sized_copy& c) { return c.last_draw + unused_draws < draws_; };
            for (const sized_copy& c : copies) {
                if (unused(c)) {
                    SDL_DestroyTexture(c.texture);
                }
            }
            copies.erase(std::remove_if(copies.begin(), copies.end(), unused), copies.end());
        }
    }
    const bool same = target == target_ && pixels_per_unit_ > 0.0f &&
                      std::abs(pixels_per_unit - pixels_per_unit_) <= pixels_per_unit_ * 0.01f;
    if (same) {
        return;
    }
    // Each art is made when it is first drawn: the first picture waits only for what it shows.
    for (auto& [name, m] : made_) {
        drop(m);
    }
    made_.clear();
    target_ = target;
    pixels_per_unit_ = pixels_per_unit;
    SDL_RendererInfo info{};
    software_ =
        target_ && SDL_GetRendererInfo(target_, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0;
}

art_library::sized_copy* art_library::sized(const art_texture& t, int w, int h, bool mirror_x, bool mirror_y,
                                            bool as_pixels) {
    if (!software_ || w <= 0 || h <= 0 || t.ink.empty()) {
        return nullptr;
    }
    std::vector<sized_copy>& copies = sized_[t.texture];
    auto it = std::find_if(copies.begin(), copies.end(), [&](const sized_copy& c) {
        return c.w == w && c.h == h && c.mirror_x == mirror_x && c.mirror_y == mirror_y && c.as_pixels == as_pixels;
    });
    if (it == copies.end()) {
        // First time at this size: only noted, in place of the copy drawn longest ago.
        sized_copy noted{w, h, mirror_x, mirror_y, as_pixels, nullptr, {}, {}, draws_};
        if (copies.size() < most_sizes) {
            copies.push_back(std::move(noted));
        } else {
            auto oldest = std::min_element(copies.begin(), copies.end(), [](const sized_copy& a, const sized_copy& b) {
                return a.last_draw < b.last_draw;
            });
            SDL_DestroyTexture(oldest->texture);
            *oldest = std::move(noted);
        }
        return nullptr;
    }
    it->last_draw = draws_;
    return &*it;
}

SDL_Texture* art_library::stretched(const art_texture& t, int w, int h, bool mirror_x, bool mirror_y) {
    sized_copy* c = sized(t, w, h, mirror_x, mirror_y, false);
    if (c && !c->texture) {
        c->texture = make_copy(t, w, h, mirror_x, mirror_y);
    }
    return c ? c->texture : nullptr;
}

art_source art_library::stretched_pixels(const art_texture& t, int w, int h, bool mirror_x, bool mirror_y) {
    sized_copy* c = sized(t, w, h, mirror_x, mirror_y, true);
    if (!c) {
        return {};
    }
    if (c->pixels.empty()) {
        c->pixels = sized_pixels(t, w, h, mirror_x, mirror_y);
        if (c->pixels.empty()) {
            return {};
        }
        c->rows = find_ink_rows(c->pixels.data(), w, h);
        ++copies_made_;
    }
    return {c->pixels.data(), w, h, c->rows.data()};
}

std::vector<std::uint32_t> art_library::sized_pixels(const art_texture& t, int w, int h, bool mirror_x,
                                                     bool mirror_y) const {
    // SDL's own stretch, as its software renderer stretches a copy into a surface of its own
    // before blending it (a flipped copy too, before flipping it); blending the kept copy then
    // gives the same pixels. At the texture's own size there is nothing to stretch.
    std::vector<std::uint32_t> sized(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (w == t.width && h == t.height) {
        std::copy(t.ink.begin(), t.ink.end(), sized.begin());
    } else {
        SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(t.ink.data()), t.width,
                                                              t.height, 32, t.width * 4, SDL_PIXELFORMAT_ARGB8888);
        SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormatFrom(sized.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
        const bool stretched = src && dst && SDL_SoftStretchLinear(src, nullptr, dst, nullptr) == 0;
        SDL_FreeSurface(src);
        SDL_FreeSurface(dst);
        if (!stretched) {
            return {};
        }
    }
    // Each pixel taken from its mirror image's place, as SDL's flip copies them.
    for (int y = 0; mirror_y && y < h / 2; ++y) {
        std::swap_ranges(sized.begin() + static_cast<std::ptrdiff_t>(y) * w,
                         sized.begin() + static_cast<std::ptrdiff_t>(y + 1) * w,
                         sized.begin() + static_cast<std::ptrdiff_t>(h - 1 - y) * w);
    }
    for (int y = 0; mirror_x && y < h; ++y) {
        std::reverse(sized.begin() + static_cast<std::ptrdiff_t>(y) * w,
                     sized.begin() + static_cast<std::ptrdiff_t>(y + 1) * w);
    }
    return sized;
}

SDL_Texture* art_library::make_copy(const art_texture& t, int w, int h, bool mirror_x, bool mirror_y) {
    const std::vector<std::uint32_t> pixels = sized_pixels(t, w, h, mirror_x, mirror_y);
    if (pixels.empty()) {
        return nullptr;
    }
    SDL_Texture* made = SDL_CreateTexture(target_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (made) {
        ++copies_made_;
        SDL_UpdateTexture(made, nullptr, pixels.data(), w * 4);
        SDL_SetTextureBlendMode(made, SDL_BLENDMODE_BLEND);
    }
    return made;
}

const art_texture* art_library::texture(std::string_view name, float magnification) {
    auto def = definitions_.find(name);
    if (def == definitions_.end() || !target_) {
        return nullptr;
    }
    auto it = made_.find(name);
    if (it == made_.end()) {
        it = made_.emplace(std::string(name), make(def->second, 1.0f)).first;
    }
    art_texture& m = it->second;
    // An art drawn far above its own size (a sprite scaled up) is made again at a power-of-two
    // multiple, so it stays sharp; the margin keeps tweened growth from remaking it every frame.
    if (magnification > m.scale * 1.6f) {
        const float biggest = std::max(def->second.size.x, def->second.size.y) * pixels_per_unit_;
        float scale = m.scale;
        while (scale < magnification && biggest * scale * 2.0f <= 2048.0f) {
            scale *= 2.0f;
        }
        if (scale > m.scale) {
            art_texture bigger = make(def->second, scale);
            drop(m);
            m = std::move(bigger);
        }
    }
    return &m;
}

} // namespace wj
