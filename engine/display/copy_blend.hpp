#pragma once
// A same-size copy blended straight into the software renderer's picture, pixel for pixel as SDL
// 2.26 blends a copy whose colour or alpha is modulated: its own integer blend, the pixels of the
// clip only. A copy without modulation SDL blends by another routine, and keeps.

#include <cstdint>

struct SDL_Surface;

namespace wj {

/// A source pixel's channels, modulated and multiplied by its alpha, blended over `d` as SDL's
/// blend of a modulated copy (and of a textured triangle) gives it; `keep_alpha` for a picture
/// whose pixels keep an alpha of their own.
inline std::uint32_t blend_channels(std::uint32_t src_r, std::uint32_t src_g, std::uint32_t src_b, std::uint32_t src_a,
                                    std::uint32_t d, bool keep_alpha) {
    const std::uint32_t keep = 255 - src_a;
    const std::uint32_t dst_r = src_r + keep * ((d >> 16) & 0xff) / 255;
    const std::uint32_t dst_g = src_g + keep * ((d >> 8) & 0xff) / 255;
    const std::uint32_t dst_b = src_b + keep * (d & 0xff) / 255;
    std::uint32_t out = dst_r << 16 | dst_g << 8 | dst_b;
    if (keep_alpha) {
        out |= (src_a + keep * (d >> 24) / 255) << 24;
    }
    return out;
}

/// One source pixel (ARGB) modulated by r, g, b, a and blended over `d`, as SDL's blend of a
/// modulated copy (and of a textured triangle) gives it. A copy drawn several times in one colour
/// (an outline's eight) is better prepared once and then blended with `blend_prepared`.
inline std::uint32_t blend_modulated(std::uint32_t s, std::uint32_t d, std::uint32_t r, std::uint32_t g,
                                     std::uint32_t b, std::uint32_t a, bool keep_alpha) {
    std::uint32_t src_a = s >> 24;
    std::uint32_t src_r = (s >> 16) & 0xff;
    std::uint32_t src_g = (s >> 8) & 0xff;
    std::uint32_t src_b = s & 0xff;
    if ((r & g & b) != 255) {
        src_r = src_r * r / 255;
        src_g = src_g * g / 255;
        src_b = src_b * b / 255;
    }
    if (a != 255) {
        src_a = src_a * a / 255;
    }
    if (src_a < 255) {
        src_r = src_r * src_a / 255;
        src_g = src_g * src_a / 255;
        src_b = src_b * src_a / 255;
    }
    return blend_channels(src_r, src_g, src_b, src_a, d, keep_alpha);
}

/// A prepared pixel, the source pixel as `blend_modulated` prepares it kept as ARGB (blended over
/// a clear black pixel, alpha kept, the blend gives back the prepared channels themselves),
/// blended over `d` as `blend_modulated` blends its source pixel.
inline std::uint32_t blend_prepared(std::uint32_t p, std::uint32_t d, bool keep_alpha) {
    return blend_channels((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff, p >> 24, d, keep_alpha);
}

/// A plain copy's pixel (no tint, opaque) blended over `d` as SDL's MMX blend of a pixel with an
/// alpha of its own gives it: each channel times the alpha and what lies beneath times its
/// complement, each cut to a byte by a shift, the alpha channel itself taken at 255; a clear
/// pixel leaves `d` as it was and an opaque one replaces it.
inline std::uint32_t blend_plain(std::uint32_t s, std::uint32_t d) {
    const std::uint32_t alpha = s >> 24;
    if (alpha == 0) {
        return d;
    }
    if (alpha == 255) {
        return s;
    }
    const std::uint32_t keep = 255 - alpha;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t by = shift == 24 ? 255 : alpha;
        out |= ((((s >> shift) & 0xff) * by >> 8) + (((d >> shift) & 0xff) * keep >> 8)) << shift;
    }
    return out;
}

/// A row of `n` pixels blended over `d`, each as `blend_modulated` (in r, g, b, a), `blend_plain`
/// or `blend_prepared` blends it, several at a time; a clear source pixel leaves its pixel as it
/// was, to the bit.
void blend_modulated_row(const std::uint32_t* s, std::uint32_t* d, int n, std::uint8_t r, std::uint8_t g,
                         std::uint8_t b, std::uint8_t a, bool keep_alpha);
void blend_plain_row(const std::uint32_t* s, std::uint32_t* d, int n);
void blend_prepared_row(const std::uint32_t* p, std::uint32_t* d, int n, bool keep_alpha);
/// `n` pixels of `d` blended under the one prepared pixel `p`, as `blend_prepared` blends it.
void blend_prepared_fill(std::uint32_t p, std::uint32_t* d, int n, bool keep_alpha);

/// Whether our own blends write this picture's pixels as SDL's do: 32-bit pixels, with or without
/// an alpha of their own, at hand without locking.
bool blends_into(const SDL_Surface* dst);

/// Whether SDL blends a copy in this colour onto this picture as `blend_copy` does: a modulated
/// copy onto a picture of 32-bit pixels, with or without an alpha of their own.
bool blends_as_modulated(const SDL_Surface* dst, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

/// Blends `prepared` (prepared pixels, see `blend_prepared`, `w` by `h`) with its top left corner at `x`, `y`
/// over `dst` inside `clip_x`, `clip_y`, `clip_w`, `clip_h`. A copy drawn several times in one
/// colour (an outline's eight) is prepared once.
void blend_copy(SDL_Surface* dst, int clip_x, int clip_y, int clip_w, int clip_h, const std::uint32_t* prepared, int w,
                int h, int x, int y);

} // namespace wj
