#include "engine/display/art_blend.hpp"

#include "engine/display/copy_blend.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wj {

std::vector<ink_row> find_ink_rows(const std::uint32_t* argb, int w, int h) {
    std::vector<ink_row> rows(static_cast<std::size_t>(std::max(h, 0)));
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* row = argb + static_cast<std::ptrdiff_t>(y) * w;
        int first = 0;
        while (first < w && (row[first] >> 24) == 0) {
            ++first;
        }
        int end = w;
        while (end > first && (row[end - 1] >> 24) == 0) {
            --end;
        }
        rows[static_cast<std::size_t>(y)] = {static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(end)};
    }
    return rows;
}

namespace {

// How SDL's linear stretch steps along one axis: in 16.16 fixed point from the first pixel's
// middle, with the pixels before the first source pixel's middle and after the last but one
// padded (they take the edge pixel).
struct stretch_axis {
    int start = 0;
    int step = 0;
    int left_pad = 0;
    int right_pad = 0;
};

stretch_axis stretch_steps(int from, int to) {
    stretch_axis s;
    s.step = static_cast<int>((static_cast<std::uint32_t>(from) << 16) / static_cast<std::uint32_t>(to));
    // The first pixel's middle, rounded as SDL rounds it, back to the pixel's origin.
    const std::int64_t half = static_cast<std::int64_t>(s.step) * 0x8000;
    s.start = static_cast<int>((half + 0x8000) >> 16) - 0x8000;
    int at = s.start;
    for (int i = 0; i < to; ++i) {
        if (at < 0) {
            ++s.left_pad;
        } else if (static_cast<int>(static_cast<std::uint32_t>(at) >> 16) > from - 2) {
            ++s.right_pad;
        }
        at += s.step;
    }
    return s;
}

// The fraction between two source pixels, in SDL's seven bits.
int fraction(int at) {
    return static_cast<int>(static_cast<std::uint32_t>(at >> 9) & 127u);
}

// Four source pixels, a0 a1 above b0 b1, weighed as SDL's SSE2 stretch weighs them: down first,
// kept at full precision, then across, cut once at the end.
#if defined(__SSE2__)
std::uint32_t interpolate(const std::uint32_t* above, const std::uint32_t* below, int down, int across) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(above)), zero);
    const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(below)), zero);
    const __m128i v = _mm_add_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(static_cast<short>(128 - down))),
                                    _mm_mullo_epi16(b, _mm_set1_epi16(static_cast<short>(down))));
    // Each channel of the left pixel beside the same of the right one, weighed and summed.
    const __m128i pairs = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
    const __m128i weights = _mm_set1_epi32(
        static_cast<int>(static_cast<std::uint32_t>(across) << 16 | static_cast<std::uint32_t>(128 - across)));
    __m128i out = _mm_srli_epi32(_mm_madd_epi16(pairs, weights), 14);
    out = _mm_packs_epi32(out, out);
    out = _mm_packus_epi16(out, out);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(out));
}
#else
std::uint32_t interpolate(const std::uint32_t* above, const std::uint32_t* below, int down_by, int across_by) {
    const std::uint32_t a0 = above[0];
    const std::uint32_t a1 = above[1];
    const std::uint32_t b0 = below[0];
    const std::uint32_t b1 = below[1];
    const auto down = static_cast<std::uint32_t>(down_by);
    const auto across = static_cast<std::uint32_t>(across_by);
    const std::uint32_t up = 128 - down;
    const std::uint32_t left = 128 - across;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t v0 = ((a0 >> shift) & 0xff) * up + ((b0 >> shift) & 0xff) * down;
        const std::uint32_t v1 = ((a1 >> shift) & 0xff) * up + ((b1 >> shift) & 0xff) * down;
        out |= ((v0 * left + v1 * across) >> 14) << shift;
    }
    return out;
}
#endif

// Blends a row of source pixels over the picture's as SDL blends the copy.
struct blender {
    std::uint8_t r, g, b, a;
    bool plain;
    bool keep_alpha;
    void operator()(const std::uint32_t* s, std::uint32_t* d, int n) const {
        if (n <= 0) {
            return;
        }
        if (plain) {
            blend_plain_row(s, d, n);
        } else {
            blend_modulated_row(s, d, n, r, g, b, a, keep_alpha);
        }
    }
};

copy_place intersect(const copy_place& p, const copy_place& q) {
    const int x0 = std::max(p.x, q.x);
    const int y0 = std::max(p.y, q.y);
    const int x1 = std::min(p.x + p.w, q.x + q.w);
    const int y1 = std::min(p.y + p.h, q.y + q.h);
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

std::uint32_t* picture_row(SDL_Surface* picture, int y) {
    return reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(picture->pixels) +
                                            static_cast<std::ptrdiff_t>(y) * picture->pitch);
}

// The texture at its own size: only the visible part, and of each row only its inked columns.
void blend_same_size(SDL_Surface* picture, const copy_place& shown, const art_source& src, const copy_place& to,
                     const blender& blend) {
    for (int y = shown.y; y < shown.y + shown.h; ++y) {
        const int sy = y - to.y;
        const ink_row ink = src.rows[sy];
        const int x0 = std::max(shown.x, to.x + ink.first);
        const int x1 = std::min(shown.x + shown.w, to.x + ink.end);
        const std::uint32_t* from = src.argb + static_cast<std::ptrdiff_t>(sy) * src.w - to.x;
        blend(from + x0, picture_row(picture, y) + x0, x1 - x0);
    }
}

// The part (sx, sy, sw, sh) of the source stretched onto `to`, blended where `to` meets `shown`.
void blend_stretched(SDL_Surface* picture, const copy_place& shown, const art_source& src, const copy_place& part,
                     const copy_place& to, const blender& blend) {
    const stretch_axis down = stretch_steps(part.h, to.h);
    const stretch_axis across = stretch_steps(part.w, to.w);
    const int middle_end = to.w - across.right_pad;
    // One row of the stretched copy, kept between draws.
    thread_local std::vector<std::uint32_t> stretched;
    if (stretched.size() < static_cast<std::size_t>(shown.w)) {
        stretched.resize(static_cast<std::size_t>(shown.w));
    }
    for (int y = shown.y; y < shown.y + shown.h; ++y) {
        const int i = y - to.y;
        const int at = down.start + i * down.step;
        const bool padded = i < down.left_pad || i > to.h - 1 - down.right_pad;
        int top = static_cast<int>(static_cast<std::uint32_t>(at) >> 16);
        int frac_down = fraction(at);
        int bottom = top + 1;
        if (padded) {
            top = bottom = i < down.left_pad ? 0 : part.h - 1;
            frac_down = 0;
        }
        // The columns inked in either source row; nothing else can show.
        const ink_row ink_top = src.rows[part.y + top];
        const ink_row ink_bottom = src.rows[part.y + bottom];
        const bool top_inked = ink_top.first < ink_top.end;
        const bool bottom_inked = ink_bottom.first < ink_bottom.end;
        if (!top_inked && !bottom_inked) {
            continue;
        }
        const int lo = std::min(top_inked ? ink_top.first : 0xffff, bottom_inked ? ink_bottom.first : 0xffff) - part.x;
        const int hi = std::max(top_inked ? ink_top.end : 0, bottom_inked ? ink_bottom.end : 0) - part.x;
        const std::uint32_t* row0 = src.argb + static_cast<std::ptrdiff_t>(part.y + top) * src.w + part.x;
        const std::uint32_t* row1 = src.argb + static_cast<std::ptrdiff_t>(part.y + bottom) * src.w + part.x;
        // The row stretched, clear where nothing is inked, then blended from its first inked
        // pixel to its last.
        int first = shown.w;
        int end = 0;
        for (int x = shown.x; x < shown.x + shown.w; ++x) {
            const int j = x - to.x;
            int index = 0;
            int frac_across = 0;
            if (j >= middle_end) {
                index = part.w - 2;
                frac_across = 128;
            } else if (j >= across.left_pad) {
                const int ax = across.start + j * across.step;
                index = static_cast<int>(static_cast<std::uint32_t>(ax) >> 16);
                frac_across = fraction(ax);
            }
            const int k = x - shown.x;
            stretched[k] = 0;
            if (index + 1 < lo || index >= hi) {
                continue;
            }
            const std::uint32_t* above = row0 + index;
            const std::uint32_t* below = row1 + index;
            if (((above[0] | above[1] | below[0] | below[1]) >> 24) == 0) {
                continue;
            }
            stretched[k] = interpolate(above, below, frac_down, frac_across);
            first = std::min(first, k);
            end = k + 1;
        }
        blend(stretched.data() + first, picture_row(picture, y) + shown.x + first, end - first);
    }
}

} // namespace

bool blend_art(SDL_Surface* picture, const copy_place& clip, const art_source& src, const copy_place& to,
               std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    if (!blends_into(picture) || !src.argb || !src.rows || src.w <= 0 || src.h <= 0) {
        return false;
    }
    const blender blend{r, g, b, a, (r & g & b & a) == 255, picture->format->format == SDL_PIXELFORMAT_ARGB8888};
    // The clip SDL's picture keeps: the renderer's, inside the picture.
    const copy_place cut = intersect(clip, {0, 0, picture->w, picture->h});
    if (to.w <= 0 || to.h <= 0) {
        return true;
    }
    if (to.w == src.w && to.h == src.h) {
        blend_same_size(picture, intersect(to, cut), src, to, blend);
        return true;
    }
    if (src.w < 2 || src.h < 2 || to.w > 0xffff || to.h > 0xffff) {
        return false;
    }
    if (to.x < 0 || to.y < 0 || to.x + to.w > picture->w || to.y + to.h > picture->h) {
        // Over the picture's edge SDL stretches the whole copy aside, then cuts it to the clip.
        blend_stretched(picture, intersect(to, cut), src, {0, 0, src.w, src.h}, to, blend);
        return true;
    }
    // Inside the picture SDL's scaled blit cuts the copy to the clip first, and the source by
    // the same proportion, each rounded to whole pixels: the part that shows is stretched alone.
    const double scale_w = static_cast<double>(to.w) / src.w;
    const double scale_h = static_cast<double>(to.h) / src.h;
    double src_x0 = 0.0;
    double src_y0 = 0.0;
    double src_x1 = src.w;
    double src_y1 = src.h;
    double dst_x0 = to.x - cut.x;
    double dst_y0 = to.y - cut.y;
    double dst_x1 = dst_x0 + to.w;
    double dst_y1 = dst_y0 + to.h;
    if (dst_x0 < 0) {
        src_x0 -= dst_x0 / scale_w;
        dst_x0 = 0;
    }
    if (dst_x1 > cut.w) {
        src_x1 -= (dst_x1 - cut.w) / scale_w;
        dst_x1 = cut.w;
    }
    if (dst_y0 < 0) {
        src_y0 -= dst_y0 / scale_h;
        dst_y0 = 0;
    }
    if (dst_y1 > cut.h) {
        src_y1 -= (dst_y1 - cut.h) / scale_h;
        dst_y1 = cut.h;
    }
    dst_x0 += cut.x;
    dst_x1 += cut.x;
    dst_y0 += cut.y;
    dst_y1 += cut.y;
    const auto whole = [](double v) { return static_cast<int>(std::round(v)); };
    const copy_place part =
        intersect({whole(src_x0), whole(src_y0), whole(src_x1 - src_x0), whole(src_y1 - src_y0)}, {0, 0, src.w, src.h});
    const copy_place shown =
        intersect({whole(dst_x0), whole(dst_y0), whole(dst_x1 - dst_x0), whole(dst_y1 - dst_y0)}, cut);
    if (shown.w == 0 || shown.h == 0 || part.w <= 0 || part.h <= 0) {
        return true;
    }
    if (part.w < 2 || part.h < 2) {
        return false;
    }
    blend_stretched(picture, shown, src, part, shown, blend);
    return true;
}

} // namespace wj
