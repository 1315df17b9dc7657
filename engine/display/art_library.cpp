#include "engine/display/art_library.hpp"

#include "engine/display/art_ahead.hpp"
#include "engine/display/art_raster.hpp"
#include "engine/display/view.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace wj {

namespace {

// Each art keeps copies at this many sizes at most, and a copy not drawn for this many pictures
// is let go.
constexpr std::size_t most_sizes = 8;
constexpr std::uint64_t unused_draws = 120;
// The largest art made ahead at a size it may never be drawn at, in pixels.
constexpr float most_pixels_ahead = 512.0f * 512.0f;
// Arts are at most this many pixels across.
constexpr float widest = 2048.0f;

} // namespace

art_library::art_library(std::vector<art_definition> definitions, font_set& fonts) : fonts_(fonts) {
    for (auto& d : definitions) {
        std::string name = d.name;
        definitions_.emplace(std::move(name), std::move(d));
    }
}

art_library::~art_library() {
    // The thread first: it reads the definitions.
    stop_making_ahead();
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
    ++rasterisations_;
    if (ahead_) {
        if (std::optional<inked_pixels> made = ahead_->take(def, pixels_per_unit_ * scale)) {
            ++taken_ahead_;
            return upload(def, scale, *made);
        }
    }
    return upload(def, scale, trim_to_ink(rasterise(def, pixels_per_unit_ * scale, &fonts_)));
}

art_texture art_library::upload(const art_definition& def, float scale, const inked_pixels& inked) {
    const art_pixels& px = inked.pixels;
    const int w = px.width;
    const int h = px.height;
    art_texture out;
    out.scale = scale;
    out.texture = SDL_CreateTexture(target_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (!out.texture) {
        throw display_error("art \"" + def.name + "\": no texture of " + std::to_string(w) + "x" + std::to_string(h) +
                            ": " + SDL_GetError());
    }
    SDL_UpdateTexture(out.texture, nullptr, px.argb.data(), w * 4);
    out.width = w;
    out.height = h;
    if (software_) {
        out.ink = px.argb;
        out.ink_rows = find_ink_rows(out.ink.data(), w, h);
    }
    SDL_SetTextureBlendMode(out.texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(out.texture, SDL_ScaleModeLinear);
    out.u0 = inked.u0;
    out.v0 = inked.v0;
    out.u1 = inked.u1;
    out.v1 = inked.v1;
    ask_next_size(def, scale);
    return out;
}

void art_library::ask_ahead(const art_definition& def, float scale) {
    if (ahead_) {
        ahead_->ask(def, pixels_per_unit_ * scale);
    }
}

void art_library::ask_next_size(const art_definition& def, float scale) {
    // For a sprite that grows; not for large arts, which seldom do.
    const float next = scale * 2.0f;
    const float across = def.size.x * pixels_per_unit_ * next;
    const float down = def.size.y * pixels_per_unit_ * next;
    if (std::max(across, down) <= widest && across * down <= most_pixels_ahead) {
        ask_ahead(def, next);
    }
}

void art_library::stop_making_ahead() {
    ahead_.reset();
    ahead_dir_.clear();
}

void art_library::make_ahead(std::string assets_dir) {
#ifdef __EMSCRIPTEN__
    // The page's build has no threads.
    assets_dir.clear();
#endif
    ahead_dir_ = std::move(assets_dir);
}

void art_library::wait_for_ahead() {
    if (ahead_) {
        ahead_->wait_until_idle();
    }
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
    if (!same) {
        // The first picture waits only for the arts it shows, made as they are drawn.
        for (auto& [name, m] : made_) {
            drop(m);
        }
        made_.clear();
        target_ = target;
        pixels_per_unit_ = pixels_per_unit;
        SDL_RendererInfo info{};
        software_ =
            target_ && SDL_GetRendererInfo(target_, &info) == 0 && info.name && std::strcmp(info.name, "software") == 0;
        if (ahead_) {
            ahead_->forget();
        }
    }
    // Every other art is made ahead from the second picture on, once the first is up.
    const bool start = !ahead_ && !ahead_dir_.empty() && draws_ >= 2 && target_;
    if (start) {
        ahead_ = std::make_unique<art_ahead>(ahead_dir_);
    }
    if (ahead_ && (start || !same)) {
        for (const auto& [name, def] : definitions_) {
            if (auto m = made_.find(name); m != made_.end()) {
                ask_next_size(def, m->second.scale);
            } else {
                ask_ahead(def, 1.0f);
            }
        }
    }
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
    // An art drawn far above its own size (a sprite scaled up) is made at a power-of-two
    // multiple, so it stays sharp; the margin keeps tweened growth from remaking it every frame.
    const auto sharp_from = [&](float scale) {
        if (magnification > scale * 1.6f) {
            const float biggest = std::max(def->second.size.x, def->second.size.y) * pixels_per_unit_;
            while (scale < magnification && biggest * scale * 2.0f <= widest) {
                scale *= 2.0f;
            }
        }
        return scale;
    };
    auto it = made_.find(name);
    if (it == made_.end()) {
        return &made_.emplace(std::string(name), make(def->second, sharp_from(1.0f))).first->second;
    }
    art_texture& m = it->second;
    if (const float scale = sharp_from(m.scale); scale > m.scale) {
        art_texture bigger = make(def->second, scale);
        drop(m);
        m = std::move(bigger);
    }
    return &m;
}

} // namespace wj
