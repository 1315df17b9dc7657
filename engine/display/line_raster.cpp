#include "engine/display/line_raster.hpp"

#include "engine/display/copy_blend.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace wj {

namespace {

// SDL keeps a triangle's corners in fixed point with one bit below the pixel, so that it samples
// at the middle of each pixel.
constexpr int fixed_bits = 1;
// Corners farther out than this many pixels are left to SDL: within it, its integer edge
// arithmetic cannot overflow, so ours, computed another way, gives the same numbers.
constexpr float farthest_corner = 4096.0f;

struct point {
    int x;
    int y;
};

// One corner as SDL keeps it: its place in fixed point, its texel, its colour.
struct corner {
    point at;
    point texel;
    SDL_Color c;
};

// (b - a) x (c - a)
std::int64_t cross_product(point a, point b, std::int64_t cx, std::int64_t cy) {
    return std::int64_t{b.x - a.x} * (cy - a.y) - std::int64_t{b.y - a.y} * (cx - a.x);
}

// Whether the edge a-b is a top or a left edge, which owns the pixels whose middles lie on it.
bool is_top_left(point a, point b, bool clockwise) {
    if (clockwise) {
        return (a.y == b.y && a.x < b.x) || b.y < a.y;
    }
    return (a.y == b.y && b.x < a.x) || a.y < b.y;
}

// Rounded towards minus infinity, for a positive divisor.
std::int64_t floor_div(std::int64_t n, std::int64_t d) {
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}
std::int64_t ceil_div(std::int64_t n, std::int64_t d) {
    return -floor_div(-n, d);
}

// A value SDL finds at each pixel as (w0 v0 + w1 v1 + w2 v2) / area, cut towards zero, from the
// pixel's edge values: it never goes below zero inside a triangle, so it steps from pixel to pixel
// by a whole part and a remainder, to the same number. The area stays below 2^31 (the caller
// leaves larger triangles to SDL), so the remainders fit 32 bits.
struct stepper {
    std::int32_t q = 0;
    std::uint32_t r = 0;
    std::int32_t dq = 0;
    std::uint32_t dr = 0;
    std::uint32_t area = 1;

    void set_step(std::int64_t per_pixel, std::int64_t a) {
        area = static_cast<std::uint32_t>(a);
        const std::int64_t whole = floor_div(per_pixel, a);
        dq = static_cast<std::int32_t>(whole);
        dr = static_cast<std::uint32_t>(per_pixel - whole * a);
    }
    void start(std::int64_t n) {
        q = static_cast<std::int32_t>(n / area);
        r = static_cast<std::uint32_t>(n % area);
    }
    void step() {
        q += dq;
        r += dr;
        if (r >= area) {
            r -= area;
            ++q;
        }
    }
};

// The values stepped along a triangle's rows.
constexpr int texel_column = 0;
constexpr int texel_row = 1;
constexpr int red = 2;
constexpr int green = 3;
constexpr int blue = 4;
constexpr int alpha = 5;
constexpr int channels = 6;

// Blends `count` pixels from `p` on, stepping the texel and the colour from pixel to pixel; with
// `all` false only the texel's row and the alpha change along the run.
template <bool all>
void blend_run(std::uint32_t* p, std::int64_t count, std::array<stepper, channels> steps, const line_texture& tex,
               bool keep_alpha) {
    stepper column = steps[texel_column];
    stepper row = steps[texel_row];
    stepper r = steps[red];
    stepper g = steps[green];
    stepper b = steps[blue];
    stepper a = steps[alpha];
    for (std::int64_t i = 0; i < count; ++i, ++p) {
        const std::uint32_t s = tex.texels[row.q * tex.w + column.q];
        *p = blend_modulated(s, *p, static_cast<std::uint32_t>(r.q), static_cast<std::uint32_t>(g.q),
                             static_cast<std::uint32_t>(b.q), static_cast<std::uint32_t>(a.q), keep_alpha);
        row.step();
        a.step();
        if constexpr (all) {
            column.step();
            r.step();
            g.step();
            b.step();
        }
    }
}

// The picture being drawn on and the part of it drawn.
struct target {
    std::uint8_t* pixels;
    int pitch;
    bool keep_alpha;
    int x0;
    int y0;
    int x1;
    int y1;
};

void blend_triangle(const target& t, const line_texture& tex, corner c0, corner c1, corner c2) {
    const point d0 = c0.at;
    const point d1 = c1.at;
    const point d2 = c2.at;
    std::int64_t area = cross_product(d0, d1, d2.x, d2.y);
    if (area == 0) {
        return;
    }
    // The bounding box in whole pixels, as SDL takes it from the fixed-point corners.
    const int min_x = std::min({d0.x, d1.x, d2.x});
    const int max_x = std::max({d0.x, d1.x, d2.x});
    const int min_y = std::min({d0.y, d1.y, d2.y});
    const int max_y = std::max({d0.y, d1.y, d2.y});
    const int box_x = min_x >> fixed_bits;
    const int box_y = min_y >> fixed_bits;
    const int box_w = (max_x - min_x) >> fixed_bits;
    const int box_h = (max_y - min_y) >> fixed_bits;
    if (box_w <= 0 || box_h <= 0) {
        return;
    }
    const int x0 = std::max(box_x, t.x0);
    const int x1 = std::min(box_x + box_w, t.x1);
    const int y0 = std::max(box_y, t.y0);
    const int y1 = std::min(box_y + box_h, t.y1);
    if (x1 <= x0 || y1 <= y0) {
        return;
    }
    // Texture places reach the far edge included, so that edge is pulled in by one.
    {
        const int sx1 = std::max({c0.texel.x, c1.texel.x, c2.texel.x});
        const int sy1 = std::max({c0.texel.y, c1.texel.y, c2.texel.y});
        const bool wide = sx1 > std::min({c0.texel.x, c1.texel.x, c2.texel.x});
        const bool tall = sy1 > std::min({c0.texel.y, c1.texel.y, c2.texel.y});
        for (corner* c : {&c0, &c1, &c2}) {
            if (wide && c->texel.x == sx1) {
                --c->texel.x;
            }
            if (tall && c->texel.y == sy1) {
                --c->texel.y;
            }
        }
    }
    const bool clockwise = area > 0;
    const std::int64_t sign = clockwise ? 1 : -1;
    area = std::abs(area);
    // Each edge value at a pixel's middle, and its change a pixel to the right and a pixel down.
    const point edges[3][2] = {{d1, d2}, {d2, d0}, {d0, d1}};
    std::int64_t row[3];
    std::int64_t across[3];
    std::int64_t down[3];
    std::int64_t bias[3];
    for (int i = 0; i < 3; ++i) {
        const point a = edges[i][0];
        const point b = edges[i][1];
        row[i] = sign * cross_product(a, b, (std::int64_t{x0} << fixed_bits) + 1, (std::int64_t{y0} << fixed_bits) + 1);
        across[i] = sign * (std::int64_t{a.y - b.y} << fixed_bits);
        down[i] = sign * (std::int64_t{b.x - a.x} << fixed_bits);
        bias[i] = is_top_left(a, b, clockwise) ? 0 : -1;
    }

    // What SDL finds at each pixel: the texel's column and row, then red, green, blue and alpha,
    // each (w0 v0 + w1 v1 + w2 v2) / area. SDL writes the texel's as
    // (w0 (v0 - v2) + w1 (v1 - v2) + v2 area) / area, the same number: the three edge values add
    // up to the area.
    const std::array<std::int64_t, 3> at_corners[channels] = {{c0.texel.x, c1.texel.x, c2.texel.x},
                                                              {c0.texel.y, c1.texel.y, c2.texel.y},
                                                              {c0.c.r, c1.c.r, c2.c.r},
                                                              {c0.c.g, c1.c.g, c2.c.g},
                                                              {c0.c.b, c1.c.b, c2.c.b},
                                                              {c0.c.a, c1.c.a, c2.c.a}};
    // A value alike at the three corners is that value at every pixel: the column and the colour
    // are often so (a line fading only in alpha), and are then not stepped.
    bool only_row_and_alpha = true;
    std::array<stepper, channels> steps{};
    for (int k = 0; k < channels; ++k) {
        const bool varies = at_corners[k][0] != at_corners[k][1] || at_corners[k][1] != at_corners[k][2];
        if (varies && k != texel_row && k != alpha) {
            only_row_and_alpha = false;
        }
        const auto& v = at_corners[k];
        steps[k].set_step(across[0] * v[0] + across[1] * v[1] + across[2] * v[2], area);
        steps[k].q = static_cast<std::int32_t>(v[0]);
    }

    for (int y = y0; y < y1; ++y) {
        // The run of this row inside all three edges: w + bias >= 0 for each.
        std::int64_t lo = 0;
        std::int64_t hi = x1 - x0 - 1;
        for (int i = 0; i < 3 && lo <= hi; ++i) {
            const std::int64_t w = row[i] + bias[i];
            if (across[i] > 0) {
                lo = std::max(lo, ceil_div(-w, across[i]));
            } else if (across[i] < 0) {
                hi = std::min(hi, floor_div(w, -across[i]));
            } else if (w < 0) {
                hi = -1;
            }
        }
        if (lo <= hi) {
            const std::int64_t w0 = row[0] + lo * across[0];
            const std::int64_t w1 = row[1] + lo * across[1];
            const std::int64_t w2 = row[2] + lo * across[2];
            for (int k = 0; k < channels; ++k) {
                if (!only_row_and_alpha || k == texel_row || k == alpha) {
                    const auto& v = at_corners[k];
                    steps[k].start(w0 * v[0] + w1 * v[1] + w2 * v[2]);
                }
            }
            auto* p = reinterpret_cast<std::uint32_t*>(t.pixels + static_cast<std::ptrdiff_t>(y) * t.pitch) + x0 + lo;
            if (only_row_and_alpha) {
                blend_run<false>(p, hi - lo + 1, steps, tex, t.keep_alpha);
            } else {
                blend_run<true>(p, hi - lo + 1, steps, tex, t.keep_alpha);
            }
        }
        for (int i = 0; i < 3; ++i) {
            row[i] += down[i];
        }
    }
}

// A corner's place as SDL keeps it: whole pixels cut towards zero, then fixed point.
point place(const SDL_Vertex& v) {
    return {static_cast<int>(v.position.x) << fixed_bits, static_cast<int>(v.position.y) << fixed_bits};
}

bool same_colour(const SDL_Color& a, const SDL_Color& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

} // namespace

bool sdl_takes_pair_for_rectangle(const SDL_Vertex* vertices, const int* indices, int index_count) {
    // SDL's software renderer looks at each triangle with the one before it: two that share two
    // corners and make an upright rectangle in one colour it copies or fills as a rectangle, and
    // the next triangle starts afresh.
    int prev[3] = {-1, -1, -1};
    for (int i = 0; i + 2 < index_count; i += 3) {
        const int k0 = indices[i];
        const int k1 = indices[i + 1];
        const int k2 = indices[i + 2];
        if (prev[0] == -1) {
            prev[0] = k0;
            prev[1] = k1;
            prev[2] = k2;
            continue;
        }
        int shared = 0;
        for (const int p : prev) {
            shared += (p == k0 || p == k1 || p == k2) ? 1 : 0;
        }
        bool quad = shared == 2;
        if (quad) {
            const auto x = [&](int k) { return vertices[k].position.x; };
            const auto y = [&](int k) { return vertices[k].position.y; };
            int top_left = 0;
            if (x(k0) <= x(k1) && y(k0) <= y(k1)) {
                top_left = (x(k0) <= x(k2) && y(k0) <= y(k2)) ? k0 : k2;
            } else {
                top_left = (x(k1) <= x(k2) && y(k1) <= y(k2)) ? k1 : k2;
            }
            int bottom_right = 0;
            if (x(k0) >= x(k1) && y(k0) >= y(k1)) {
                bottom_right = (x(k0) >= x(k2) && y(k0) >= y(k2)) ? k0 : k2;
            } else {
                bottom_right = (x(k1) >= x(k2) && y(k1) >= y(k2)) ? k1 : k2;
            }
            const auto third = [&](int a, int b, int c) {
                if (a != top_left && a != bottom_right) {
                    return a;
                }
                if (b != top_left && b != bottom_right) {
                    return b;
                }
                return c;
            };
            const int c = third(k0, k1, k2);
            const int c_before = third(prev[0], prev[1], prev[2]);
            const auto upright = [&](int corner) {
                return (x(top_left) == x(corner) && y(bottom_right) == y(corner)) ||
                       (y(top_left) == y(corner) && x(bottom_right) == x(corner));
            };
            quad = upright(c) && upright(c_before);
            if (quad) {
                const SDL_Color& first = vertices[top_left].color;
                quad = same_colour(first, vertices[bottom_right].color) && same_colour(first, vertices[c].color) &&
                       same_colour(first, vertices[c_before].color);
            }
        }
        if (quad) {
            return true;
        }
        prev[0] = k0;
        prev[1] = k1;
        prev[2] = k2;
    }
    return false;
}

bool blend_line_triangles(SDL_Surface* dst, int clip_x, int clip_y, int clip_w, int clip_h, const line_texture& tex,
                          const SDL_Vertex* vertices, int vertex_count, const int* indices, int index_count) {
    const Uint32 format = dst->format->format;
    if ((format != SDL_PIXELFORMAT_ARGB8888 && format != SDL_PIXELFORMAT_XRGB8888) || SDL_MUSTLOCK(dst) ||
        tex.texels == nullptr || tex.w <= 0 || tex.h <= 0 || index_count % 3 != 0 || vertex_count < 3) {
        return false;
    }
    for (int i = 0; i < vertex_count; ++i) {
        const SDL_Vertex& v = vertices[i];
        // SDL refuses texture places outside the texture; corners far out stay SDL's.
        if (!(v.tex_coord.x >= 0.0f && v.tex_coord.x <= 1.0f && v.tex_coord.y >= 0.0f && v.tex_coord.y <= 1.0f) ||
            !(std::abs(v.position.x) <= farthest_corner && std::abs(v.position.y) <= farthest_corner)) {
            return false;
        }
    }
    for (int i = 0; i < index_count; ++i) {
        if (indices[i] < 0 || indices[i] >= vertex_count) {
            return false;
        }
    }
    // SDL keeps a triangle's far texel times its area in an int: where that could overflow, SDL's.
    for (int i = 0; i < index_count; i += 3) {
        const auto at = [&](int k) { return place(vertices[indices[i + k]]); };
        if (std::abs(cross_product(at(0), at(1), at(2).x, at(2).y)) * std::max(tex.w, tex.h) > INT32_MAX) {
            return false;
        }
    }
    if (sdl_takes_pair_for_rectangle(vertices, indices, index_count)) {
        return false;
    }
    // SDL draws inside the picture's clip, which lies inside the picture.
    const target t{static_cast<std::uint8_t*>(dst->pixels),
                   dst->pitch,
                   format == SDL_PIXELFORMAT_ARGB8888,
                   std::max(clip_x, 0),
                   std::max(clip_y, 0),
                   std::min(clip_x + clip_w, dst->w),
                   std::min(clip_y + clip_h, dst->h)};
    if (t.x1 <= t.x0 || t.y1 <= t.y0) {
        return true;
    }
    const auto corner_of = [&](int k) {
        const SDL_Vertex& v = vertices[k];
        // Texels cut towards zero, like the corners' places.
        return corner{place(v),
                      {static_cast<int>(v.tex_coord.x * static_cast<float>(tex.w)),
                       static_cast<int>(v.tex_coord.y * static_cast<float>(tex.h))},
                      v.color};
    };
    for (int i = 0; i < index_count; i += 3) {
        blend_triangle(t, tex, corner_of(indices[i]), corner_of(indices[i + 1]), corner_of(indices[i + 2]));
    }
    return true;
}

} // namespace wj
