#include "engine/display/art_blend.hpp"

#include "engine/display/copy_blend.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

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

// A plain copy (no tint, opaque) as SDL's MMX blend of a pixel with an alpha of its own: each
// channel times the alpha and what lies beneath times its complement, each cut to a byte by a
// shift; the alpha channel itself taken at 255.
std::uint32_t blend_plain(std::uint32_t s, std::uint32_t d) {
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
        const std::uint32_t c = (((s >> shift) & 0xff) * by >> 8) + (((d >> shift) & 0xff) * keep >> 8);
        out |= c << shift;
    }
    return out;
}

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

// Four source pixels weighed as SDL's SSE2 stretch weighs them: down first, kept at full
// precision, then across, cut once at the end.
std::uint32_t interpolate(std::uint32_t a0, std::uint32_t a1, std::uint32_t b0, std::uint32_t b1, std::uint32_t down,
                          std::uint32_t across) {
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

struct blender {
    std::uint32_t r, g, b, a;
    bool plain;
    bool keep_alpha;
    std::uint32_t operator()(std::uint32_t s, std::uint32_t d) const {
        return plain ? blend_plain(s, d) : blend_modulated(s, d, r, g, b, a, keep_alpha);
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
        std::uint32_t* row = picture_row(picture, y);
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t s = from[x];
            if ((s >> 24) != 0) {
                row[x] = blend(s, row[x]);
            }
        }
    }
}

// The part (sx, sy, sw, sh) of the source stretched onto `to`, blended where `to` meets `shown`.
void blend_stretched(SDL_Surface* picture, const copy_place& shown, const art_source& src, const copy_place& part,
                     const copy_place& to, const blender& blend) {
    const stretch_axis down = stretch_steps(part.h, to.h);
    const stretch_axis across = stretch_steps(part.w, to.w);
    const int middle_end = to.w - across.right_pad;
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
        std::uint32_t* out = picture_row(picture, y);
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
            if (index + 1 < lo || index >= hi) {
                continue;
            }
            const std::uint32_t a0 = row0[index];
            const std::uint32_t a1 = row0[index + 1];
            const std::uint32_t b0 = row1[index];
            const std::uint32_t b1 = row1[index + 1];
            if (((a0 | a1 | b0 | b1) >> 24) == 0) {
                continue;
            }
            const std::uint32_t s = interpolate(a0, a1, b0, b1, static_cast<std::uint32_t>(frac_down),
                                                static_cast<std::uint32_t>(frac_across));
            if ((s >> 24) != 0) {
                out[x] = blend(s, out[x]);
            }
        }
    }
}

} // namespace

bool blend_art(SDL_Surface* picture, const copy_place& clip, const art_source& src, const copy_place& to,
               std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const Uint32 format = picture->format->format;
    if ((format != SDL_PIXELFORMAT_ARGB8888 && format != SDL_PIXELFORMAT_XRGB8888) || SDL_MUSTLOCK(picture) ||
        !src.argb || !src.rows || src.w <= 0 || src.h <= 0) {
        return false;
    }
    const blender blend{r, g, b, a, (r & g & b & a) == 255, format == SDL_PIXELFORMAT_ARGB8888};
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
