#include "engine/display/turned_blend.hpp"

#include "engine/display/copy_blend.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

namespace wj {

namespace {

// SDL keeps a triangle's corners in fixed point with one bit below the pixel, so that it samples
// at the middle of each pixel.
constexpr int fixed_bits = 1;

struct point {
    int x;
    int y;
};

// (b - a) x (c - a)
int cross_product(point a, point b, int cx, int cy) {
    return (b.x - a.x) * (cy - a.y) - (b.y - a.y) * (cx - a.x);
}

// Whether the edge a-b is a top or a left edge, which owns the pixels whose middles lie on it.
bool is_top_left(point a, point b, bool clockwise) {
    if (clockwise) {
        return (a.y == b.y && a.x < b.x) || b.y < a.y;
    }
    return (a.y == b.y && b.x < a.x) || a.y < b.y;
}

// Forgets shapes not drawn for this many draws.
constexpr std::uint64_t unused_draws = 600;
// At most this many shapes are kept.
constexpr std::size_t most_shapes = 256;

} // namespace

void turned_blend::cover(const turned_quad& q, int w, int h, std::vector<covered>& out) {
    out.clear();
    // Texture corners as SDL takes them from (0,0)-(1,1): whole texels, the far edges included.
    const point tex[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    const int triangles[2][3] = {{0, 1, 2}, {2, 3, 0}};
    for (const auto& t : triangles) {
        // Relative to the first corner: the pixels covered move with the quad, whole pixel by pixel.
        point d[3];
        point s[3];
        for (int i = 0; i < 3; ++i) {
            d[i] = {(q.x[t[i]] - q.x[0]) << fixed_bits, (q.y[t[i]] - q.y[0]) << fixed_bits};
            s[i] = tex[t[i]];
        }
        int area = cross_product(d[0], d[1], d[2].x, d[2].y);
        if (area == 0) {
            continue;
        }
        const int min_x = std::min({d[0].x, d[1].x, d[2].x});
        const int max_x = std::max({d[0].x, d[1].x, d[2].x});
        const int min_y = std::min({d[0].y, d[1].y, d[2].y});
        const int max_y = std::max({d[0].y, d[1].y, d[2].y});
        const int rect_x = min_x >> fixed_bits;
        const int rect_y = min_y >> fixed_bits;
        const int rect_w = (max_x - min_x) >> fixed_bits;
        const int rect_h = (max_y - min_y) >> fixed_bits;
        // Texture coordinates reach the far edge included, so that edge is pulled in by one.
        {
            const int sx0 = std::min({s[0].x, s[1].x, s[2].x});
            const int sx1 = std::max({s[0].x, s[1].x, s[2].x});
            const int sy0 = std::min({s[0].y, s[1].y, s[2].y});
            const int sy1 = std::max({s[0].y, s[1].y, s[2].y});
            for (point& p : s) {
                if (sx1 - sx0 > 0 && p.x == sx1) {
                    --p.x;
                }
                if (sy1 - sy0 > 0 && p.y == sy1) {
                    --p.y;
                }
            }
        }
        const bool clockwise = area > 0;
        area = std::abs(area);
        int d2d1_y = (d[1].y - d[2].y) << fixed_bits;
        int d0d2_y = (d[2].y - d[0].y) << fixed_bits;
        int d1d0_y = (d[0].y - d[1].y) << fixed_bits;
        int d1d2_x = (d[2].x - d[1].x) << fixed_bits;
        int d2d0_x = (d[0].x - d[2].x) << fixed_bits;
        int d0d1_x = (d[1].x - d[0].x) << fixed_bits;
        const int s2s0_x = s[0].x - s[2].x;
        const int s2s1_x = s[1].x - s[2].x;
        const int s2s0_y = s[0].y - s[2].y;
        const int s2s1_y = s[1].y - s[2].y;
        const int px = (rect_x << fixed_bits) + (1 << fixed_bits) / 2;
        const int py = (rect_y << fixed_bits) + (1 << fixed_bits) / 2;
        int w0_row = cross_product(d[1], d[2], px, py);
        int w1_row = cross_product(d[2], d[0], px, py);
        int w2_row = cross_product(d[0], d[1], px, py);
        if (!clockwise) {
            for (int* v : {&d2d1_y, &d0d2_y, &d1d0_y, &d1d2_x, &d2d0_x, &d0d1_x, &w0_row, &w1_row, &w2_row}) {
                *v = -*v;
            }
        }
        const int bias_w0 = is_top_left(d[1], d[2], clockwise) ? 0 : -1;
        const int bias_w1 = is_top_left(d[2], d[0], clockwise) ? 0 : -1;
        const int bias_w2 = is_top_left(d[0], d[1], clockwise) ? 0 : -1;
        const int s2_area_x = s[2].x * area;
        const int s2_area_y = s[2].y * area;
        for (int y = 0; y < rect_h; ++y) {
            int w0 = w0_row;
            int w1 = w1_row;
            int w2 = w2_row;
            for (int x = 0; x < rect_w; ++x) {
                if (w0 + bias_w0 >= 0 && w1 + bias_w1 >= 0 && w2 + bias_w2 >= 0) {
                    const auto srcx = static_cast<int>(
                        (static_cast<std::int64_t>(w0) * s2s0_x + static_cast<std::int64_t>(w1) * s2s1_x + s2_area_x) /
                        area);
                    const auto srcy = static_cast<int>(
                        (static_cast<std::int64_t>(w0) * s2s0_y + static_cast<std::int64_t>(w1) * s2s1_y + s2_area_y) /
                        area);
                    out.push_back({rect_x + x, rect_y + y, static_cast<std::uint32_t>(srcy * w + srcx)});
                }
                w0 += d2d1_y;
                w1 += d0d2_y;
                w2 += d1d0_y;
            }
            w0_row += d1d2_x;
            w1_row += d2d0_x;
            w2_row += d0d1_x;
        }
    }
}

bool turned_blend::draw(SDL_Surface* dst, int clip_x, int clip_y, int clip_w, int clip_h, const std::uint32_t* texels,
                        int w, int h, const turned_quad& q, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                        std::uint8_t a) {
    const Uint32 format = dst->format->format;
    if ((format != SDL_PIXELFORMAT_ARGB8888 && format != SDL_PIXELFORMAT_XRGB8888) || SDL_MUSTLOCK(dst) || w <= 0 ||
        h <= 0) {
        return false;
    }
    ++draws_;
    if (draws_ % unused_draws == 0) {
        std::erase_if(shapes_, [this](const auto& kv) { return kv.second.last_draw + unused_draws < draws_; });
    }
    const shape_key key{
        w, h, {q.x[1] - q.x[0], q.x[2] - q.x[0], q.x[3] - q.x[0]}, {q.y[1] - q.y[0], q.y[2] - q.y[0], q.y[3] - q.y[0]}};
    // A shape is noted the first time and kept from the second: a spinning crumb never repeats.
    const std::vector<covered>* pixels = &scratch_;
    auto it = shapes_.find(key);
    if (it != shapes_.end() && it->second.made) {
        pixels = &it->second.pixels;
    } else {
        cover(q, w, h, scratch_);
        if (it != shapes_.end()) {
            it->second.pixels = scratch_;
            it->second.made = true;
            pixels = &it->second.pixels;
        } else if (shapes_.size() < most_shapes) {
            it = shapes_.emplace(key, shape{}).first;
        }
    }
    if (it != shapes_.end()) {
        it->second.last_draw = draws_;
    }

    // Only the part inside both the picture and its clip is drawn.
    const int x0 = std::max(clip_x, 0);
    const int y0 = std::max(clip_y, 0);
    const int x1 = std::min(clip_x + clip_w, dst->w);
    const int y1 = std::min(clip_y + clip_h, dst->h);
    const bool has_alpha = format == SDL_PIXELFORMAT_ARGB8888;
    auto* base = static_cast<std::uint8_t*>(dst->pixels);
    for (const covered& c : *pixels) {
        const int x = q.x[0] + c.dx;
        const int y = q.y[0] + c.dy;
        if (x < x0 || x >= x1 || y < y0 || y >= y1) {
            continue;
        }
        const std::uint32_t s = texels[c.texel];
        if ((s >> 24) == 0) {
            // Nothing of it shows: the blend gives back what lies beneath, to the bit.
            continue;
        }
        auto* p = reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(y) * dst->pitch) + x;
        *p = blend_modulated(s, *p, r, g, b, a, has_alpha);
    }
    return true;
}

} // namespace wj
