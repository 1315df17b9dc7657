/*
 * Blends rows of 32-bit pixels onto others with integer arithmetic. Each row function pairs a
 * one-pixel blend with an SSE2 version for two widened pixels; `blend_row` uses the wide one for
 * groups of four and the single one for the rest, so both must give the same bytes or a pixel's
 * result would depend on its place in the row. Without SSE2, plain loops do the work. `blend_copy`
 * cuts a picture to the clip and sends each row to `blend_prepared_row`; it writes straight into
 * the surface, so `blends_into` must hold for it first.
 */
#include "engine/display/copy_blend.hpp"

#include <SDL.h>

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wj {

namespace {

#if defined(__SSE2__)
// Each 16-bit lane divided by 255, cut towards zero as the integer division is, for any product
// of two bytes.
__m128i divide_255(__m128i x) {
    // Multiplies by 0x8081 and shifts right by 23 in all, 16 of them in the high multiply. 65025
    // gives 255, and 65024 gives 254, as the division does.
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Each pixel's alpha in all four of its lanes.
__m128i spread_alpha(__m128i px16) {
    // Alpha is the highest of a pixel's four lanes, index 3. One shuffle serves the low pixel and
    // the other the high one.
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// The lanes of the alpha channel, of two pixels widened to 16 bits.
const __m128i alpha_lanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);

// Four pixels at a time, blended by `blend_two` (two pixels widened to 16-bit lanes, the source
// then what lies beneath), the rest one by one by `blend_one`. A clear source pixel keeps its
// pixel; four clear ones are passed over, and with `opaque_copies` four opaque ones copied.
template <class two, class one>
void blend_row(const std::uint32_t* s, std::uint32_t* d, int n, const two& blend_two, const one& blend_one,
               bool opaque_copies = false) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    int i = 0;
    // A row of 10 takes two groups and leaves pixels 8 and 9 to the loop below. Loads and stores
    // are unaligned, so a row may start at any pixel.
    for (; i + 4 <= n; i += 4) {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(src, alpha), zero);
        if (_mm_movemask_epi8(clear) == 0xffff) {
            continue;
        }
        // Off by default, because a modulated blend may change an opaque pixel too.
        if (opaque_copies && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(src, alpha), alpha)) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), src);
            continue;
        }
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i lo = blend_two(_mm_unpacklo_epi8(src, zero), _mm_unpacklo_epi8(dst, zero));
        const __m128i hi = blend_two(_mm_unpackhi_epi8(src, zero), _mm_unpackhi_epi8(dst, zero));
        const __m128i out = _mm_packus_epi16(lo, hi);
        // Clear pixels in a mixed group get their old value back whole, alpha included, just as
        // the single loop skips them.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_or_si128(_mm_and_si128(clear, dst), _mm_andnot_si128(clear, out)));
    }
    for (; i < n; ++i) {
        if ((s[i] >> 24) != 0) {
            d[i] = blend_one(s[i], d[i]);
        }
    }
}
#endif

} // namespace

void blend_modulated_row(const std::uint32_t* s, std::uint32_t* d, int n, std::uint8_t r, std::uint8_t g,
                         std::uint8_t b, std::uint8_t a, bool keep_alpha) {
    const auto one = [&](std::uint32_t sp, std::uint32_t dp) {
        return blend_modulated(sp, dp, r, g, b, a, keep_alpha);
    };
#if defined(__SSE2__)
    // Multiplying by 255 and dividing by 255 gives a byte back: what SDL leaves out when a
    // channel is not modulated, or the pixel is opaque, is done here alike.
    const __m128i by = _mm_set_epi16(a, r, g, b, a, r, g, b);
    const __m128i full = _mm_set1_epi16(255);
    // Without `keep_alpha` the alpha lanes of the result are zeroed.
    const __m128i kept_alpha = keep_alpha ? _mm_set1_epi16(-1) : _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const auto two = [&](__m128i src, __m128i dst) {
        src = divide_255(_mm_mullo_epi16(src, by));
        const __m128i alpha = spread_alpha(src);
        // Colour lanes are multiplied by alpha and the alpha lanes by 255, which leaves alpha as
        // it was. The two divisions stay separate because each cuts its fraction: 200 by 128 gives
        // 100 before alpha is applied.
        src = divide_255(
            _mm_mullo_epi16(src, _mm_or_si128(_mm_andnot_si128(alpha_lanes, alpha), _mm_and_si128(alpha_lanes, full))));
        const __m128i keep = _mm_sub_epi16(full, alpha);
        // Cannot pass 255: the source part is at most alpha and the kept part at most 255 - alpha.
        return _mm_and_si128(_mm_add_epi16(src, divide_255(_mm_mullo_epi16(keep, dst))), kept_alpha);
    };
    blend_row(s, d, n, two, one);
#else
    for (int i = 0; i < n; ++i) {
        if ((s[i] >> 24) != 0) {
            d[i] = one(s[i], d[i]);
        }
    }
#endif
}

void blend_plain_row(const std::uint32_t* s, std::uint32_t* d, int n) {
#if defined(__SSE2__)
    const __m128i full = _mm_set1_epi16(255);
    const auto two = [&](__m128i src, __m128i dst) {
        const __m128i alpha = spread_alpha(src);
        const __m128i by = _mm_or_si128(_mm_andnot_si128(alpha_lanes, alpha), _mm_and_si128(alpha_lanes, full));
        // Shifts by 8, so this divides by 256, unlike the other blends: white at alpha 128 over
        // white gives 127 + 126 = 253.
        const __m128i out = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(src, by), 8),
                                          _mm_srli_epi16(_mm_mullo_epi16(dst, _mm_sub_epi16(full, alpha)), 8));
        // An opaque pixel is copied as it stands.
        const __m128i opaque = _mm_cmpeq_epi16(alpha, full);
        // Needed because the shift would turn an opaque 255 into 254.
        return _mm_or_si128(_mm_and_si128(opaque, src), _mm_andnot_si128(opaque, out));
    };
    blend_row(s, d, n, two, blend_plain, true);
#else
    for (int i = 0; i < n; ++i) {
        d[i] = blend_plain(s[i], d[i]);
    }
#endif
}

void blend_prepared_row(const std::uint32_t* p, std::uint32_t* d, int n, bool keep_alpha) {
    const auto one = [&](std::uint32_t sp, std::uint32_t dp) { return blend_prepared(sp, dp, keep_alpha); };
#if defined(__SSE2__)
    const __m128i full = _mm_set1_epi16(255);
    const __m128i kept_alpha = keep_alpha ? _mm_set1_epi16(-1) : _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const auto two = [&](__m128i src, __m128i dst) {
        const __m128i keep = _mm_sub_epi16(full, spread_alpha(src));
        // The source colour is already multiplied by its alpha, so it is added as it is. Red 128
        // at alpha 128 over red 255 gives 128 + 127 = 255.
        return _mm_and_si128(_mm_add_epi16(src, divide_255(_mm_mullo_epi16(keep, dst))), kept_alpha);
    };
    blend_row(p, d, n, two, one);
#else
    for (int i = 0; i < n; ++i) {
        if ((p[i] >> 24) != 0) {
            d[i] = one(p[i], d[i]);
        }
    }
#endif
}

void blend_prepared_fill(std::uint32_t p, std::uint32_t* d, int n, bool keep_alpha) {
    const std::uint32_t alpha = p >> 24;
    if (alpha == 0) {
        return;
    }
    if (alpha == 255) {
        // Nothing beneath shows through, so the row is simply overwritten, with the same zeroed
        // alpha as the blend when it is not kept.
        std::fill(d, d + n, keep_alpha ? p : p & 0x00ffffffu);
        return;
    }
    // Declared outside the SSE2 part so that the last loop carries on from there, or does the
    // whole row without it.
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i source = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(p)), zero);
    const __m128i keep = _mm_set1_epi16(static_cast<short>(255 - alpha));
    const __m128i kept_alpha = keep_alpha ? _mm_set1_epi16(-1) : _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const auto two = [&](__m128i dst) {
        return _mm_and_si128(_mm_add_epi16(source, divide_255(_mm_mullo_epi16(keep, dst))), kept_alpha);
    };
    for (; i + 4 <= n; i += 4) {
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_packus_epi16(two(_mm_unpacklo_epi8(dst, zero)), two(_mm_unpackhi_epi8(dst, zero))));
    }
#endif
    for (; i < n; ++i) {
        d[i] = blend_prepared(p, d[i], keep_alpha);
    }
}

bool blends_into(const SDL_Surface* dst) {
    const Uint32 format = dst->format->format;
    // Both formats keep the colours in the same bits. A surface that must be locked is refused, as
    // its pixels may not be touched without the lock.
    return (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_XRGB8888) && !SDL_MUSTLOCK(dst);
}

bool blends_as_modulated(const SDL_Surface* dst, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // The AND is 255 only when all four are 255, so a copy with nothing to modulate answers false.
    return blends_into(dst) && (r & g & b & a) != 255;
}

void blend_copy(SDL_Surface* dst, int clip_x, int clip_y, int clip_w, int clip_h, const std::uint32_t* prepared, int w,
                int h, int x, int y) {
    // SDL's blit cuts the copy to the picture's clip, which lies inside the picture.
    const int x0 = std::max({x, clip_x, 0});
    const int y0 = std::max({y, clip_y, 0});
    // With x = -3, w = 10 and a clip from 0 to 5, columns 0 to 4 are drawn, from source columns 3
    // to 7.
    const int x1 = std::min({x + w, clip_x + clip_w, dst->w});
    const int y1 = std::min({y + h, clip_y + clip_h, dst->h});
    const bool keep_alpha = dst->format->format == SDL_PIXELFORMAT_ARGB8888;
    auto* base = static_cast<std::uint8_t*>(dst->pixels);
    for (int py = y0; py < y1; ++py) {
        // Shifted back by `x` so that one column number indexes both source and target. The source
        // rows are packed `w` apart, while the target's pitch is in bytes.
        const std::uint32_t* from = prepared + static_cast<std::ptrdiff_t>(py - y) * w - x;
        auto* to = reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(py) * dst->pitch);
        if (x1 > x0) {
            blend_prepared_row(from + x0, to + x0, x1 - x0, keep_alpha);
        }
    }
}

} // namespace wj
