#include "engine/display/copy_blend.hpp"

#include <SDL.h>

#include <algorithm>

namespace wj {

bool blends_as_modulated(const SDL_Surface* dst, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const Uint32 format = dst->format->format;
    return (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_XRGB8888) && !SDL_MUSTLOCK(dst) &&
           (r & g & b & a) != 255;
}

void blend_copy(SDL_Surface* dst, int clip_x, int clip_y, int clip_w, int clip_h, const std::uint32_t* prepared, int w,
                int h, int x, int y) {
    // SDL's blit cuts the copy to the picture's clip, which lies inside the picture.
    const int x0 = std::max({x, clip_x, 0});
    const int y0 = std::max({y, clip_y, 0});
    const int x1 = std::min({x + w, clip_x + clip_w, dst->w});
    const int y1 = std::min({y + h, clip_y + clip_h, dst->h});
    const bool keep_alpha = dst->format->format == SDL_PIXELFORMAT_ARGB8888;
    auto* base = static_cast<std::uint8_t*>(dst->pixels);
    for (int py = y0; py < y1; ++py) {
        const std::uint32_t* from = prepared + static_cast<std::ptrdiff_t>(py - y) * w - x;
        auto* to = reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(py) * dst->pitch);
        for (int px = x0; px < x1; ++px) {
            const std::uint32_t p = from[px];
            // A pixel with nothing left of it gives back what lies beneath, to the bit.
            if ((p >> 24) != 0) {
                to[px] = blend_prepared(p, to[px], keep_alpha);
            }
        }
    }
}

} // namespace wj
