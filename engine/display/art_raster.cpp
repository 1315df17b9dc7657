/*
 * Turns an art definition into straight-alpha pixels, and crops such a picture to the part that
 * shows. `rasterise` sizes a canvas and lays the shapes on it in list order, so a later shape
 * covers an earlier one. Most kinds are tested at pixel centres by signed distance, while text
 * comes as glyph coverage from the font set; both paths end in `canvas::over`, which gathers
 * premultiplied floats, and `finish` turns those into bytes. World y runs up from the art's centre
 * and pixel rows run down from its top, so both painters flip y. `trim_to_ink` needs only finished
 * pixels.
 */
#include "engine/display/art_raster.hpp"

#include "engine/display/fonts.hpp"
#include "engine/display/view.hpp"

#include <algorithm>
#include <cmath>

namespace wj {

namespace {

struct v2 {
    float x, y;
};
v2 operator-(v2 a, v2 b) {
    return {a.x - b.x, a.y - b.y};
}
float dot(v2 a, v2 b) {
    return a.x * b.x + a.y * b.y;
}
float length(v2 a) {
    return std::sqrt(dot(a, a));
}

// Projects `p` onto the line and holds the foot within the segment, which makes stroke ends round.
// With a = (0, 0), b = (4, 0) and p = (6, 0), 24 / 16 clamps to 1 and the distance is 2. A segment
// of no length measures to `a` rather than dividing by zero.
float segment_distance(v2 p, v2 a, v2 b) {
    const v2 pa = p - a;
    const v2 ba = b - a;
    const float len2 = dot(ba, ba);
    const float h = len2 > 0.0f ? std::clamp(dot(pa, ba) / len2, 0.0f, 1.0f) : 0.0f;
    return length({pa.x - ba.x * h, pa.y - ba.y * h});
}

// A shape with its turn worked out once, not for every pixel.
struct placed {
    // Held by reference, so the shape must outlive this object.
    const art_shape& s;
    float cs;
    float sn;

    explicit placed(const art_shape& shape)
        : s(shape), cs(std::cos(shape.angle * 3.14159265f / 180.0f)), sn(std::sin(shape.angle * 3.14159265f / 180.0f)) {
    }
};

// Signed distance to the shape's edge, negative inside, in world units.
float distance_to(const placed& ps, v2 p) {
    const art_shape& s = ps.s;
    const v2 off = p - v2{s.at.x, s.at.y};
    // Turns the offset back by the shape's angle, so each kind below is measured in its own
    // unturned frame. At 90 degrees the offset (0, 2) becomes (2, 0): a positive angle turns the
    // shape anticlockwise.
    const v2 q{off.x * ps.cs + off.y * ps.sn, off.y * ps.cs - off.x * ps.sn};
    float d = 0.0f;
    switch (s.kind) {
    case shape_kind::circle:
        d = length(q) - s.radius;
        break;
    case shape_kind::ellipse: {
        // A close estimate near the edge, which is all the smoothing needs.
        const v2 k{q.x / s.radii.x, q.y / s.radii.y};
        const v2 kk{q.x / (s.radii.x * s.radii.x), q.y / (s.radii.y * s.radii.y)};
        const float k0 = length(k);
        const float k1 = length(kk);
        // At the very centre both lengths are zero and the quotient would be 0 / 0, so the smaller
        // radius gives the depth. For radii (2, 1) and q = (3, 0), 1.5 * 0.5 / 0.75 gives 1.
        d = k1 > 0.0f ? k0 * (k0 - 1.0f) / k1 : -std::min(s.radii.x, s.radii.y);
        break;
    }
    case shape_kind::box: {
        // A corner radius past half the shorter side would turn the box inside out: size (4, 2)
        // with corner 3 uses 1.
        const float c = std::min({s.corner, s.size.x * 0.5f, s.size.y * 0.5f});
        const v2 e{std::abs(q.x) - s.size.x * 0.5f + c, std::abs(q.y) - s.size.y * 0.5f + c};
        // The length counts only outside the box shrunk by `c`, the min term only inside it;
        // taking off `c` then rounds the corners.
        d = length({std::max(e.x, 0.0f), std::max(e.y, 0.0f)}) + std::min(std::max(e.x, e.y), 0.0f) - c;
        break;
    }
    case shape_kind::polygon: {
        const auto& v = s.points;
        // Reads the first point unchecked, so a polygon must have one. `best` stays a squared
        // distance until the root at the end.
        float best = dot(q - v2{v[0].x, v[0].y}, q - v2{v[0].x, v[0].y});
        float sign = 1.0f;
        // `j` trails `i` and starts on the last point, which closes the outline without repeating
        // the first point.
        for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
            const v2 vi{v[i].x, v[i].y};
            const v2 vj{v[j].x, v[j].y};
            const v2 e = vj - vi;
            const v2 w = q - vi;
            // The tiny floor keeps two equal neighbouring points from dividing by zero.
            const float h = std::clamp(dot(w, e) / std::max(dot(e, e), 1e-12f), 0.0f, 1.0f);
            const v2 b{w.x - e.x * h, w.y - e.y * h};
            best = std::min(best, dot(b, b));
            const bool c1 = q.y >= vi.y;
            const bool c2 = q.y < vj.y;
            const bool c3 = e.x * w.y > e.y * w.x;
            // Each edge that a sideways ray from `q` crosses flips the sign, so an odd number of
            // crossings means inside. One end is tested with >= and the other with <, so a corner
            // at exactly this height is not counted twice.
            if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) {
                sign = -sign;
            }
        }
        d = sign * std::sqrt(best);
        break;
    }
    case shape_kind::stroke: {
        d = 1e9f;
        for (std::size_t i = 1; i < s.points.size(); ++i) {
            d = std::min(d,
                         segment_distance(q, {s.points[i - 1].x, s.points[i - 1].y}, {s.points[i].x, s.points[i].y}));
        }
        d -= s.width * 0.5f;
        break;
    }
    case shape_kind::text:
        break;
    }
    if (s.ring > 0.0f) {
        // Keeps a band `ring` wide, measured inwards from the edge. For radius 5 and ring 2, both
        // radius 5 and radius 3 give 0, and radius 4 gives -1.
        d = std::abs(d + s.ring * 0.5f) - s.ring * 0.5f;
    }
    if (s.keep_above) {
        // The larger distance keeps only what lies in both regions. The limits use `p`, not `q`,
        // so they stay level in the art's coordinates however the shape is placed or turned.
        // Coming after the ring, they cut the band too.
        d = std::max(d, *s.keep_above - p.y);
    }
    if (s.keep_below) {
        d = std::max(d, p.y - *s.keep_below);
    }
    if (s.keep_left) {
        d = std::max(d, p.x - *s.keep_left);
    }
    if (s.keep_right) {
        d = std::max(d, *s.keep_right - p.x);
    }
    return d;
}

// How far the shape reaches from its `at`, before any outline.
float reach(const art_shape& s) {
    switch (s.kind) {
    case shape_kind::circle:
        return s.radius;
    case shape_kind::ellipse:
        return std::max(s.radii.x, s.radii.y);
    case shape_kind::box:
        return 0.5f * std::sqrt(s.size.x * s.size.x + s.size.y * s.size.y);
    case shape_kind::polygon:
    case shape_kind::stroke: {
        float r = 0.0f;
        for (const auto& p : s.points) {
            r = std::max(r, std::sqrt(p.x * p.x + p.y * p.y));
        }
        return r + (s.kind == shape_kind::stroke ? s.width * 0.5f : 0.0f);
    }
    case shape_kind::text:
        return 0.0f;
    }
    return 0.0f;
}

std::uint32_t pack(float r, float g, float b, float a) {
    // Adding a half before the cut rounds to the nearest byte: 0.5 becomes 128.
    auto byte = [](float f) { return static_cast<std::uint32_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

class canvas {
public:
    canvas(int w, int h, colour first)
        : w_(w), h_(h), px_(static_cast<std::size_t>(w) * h * 4, 0.0f),
          bleed_(static_cast<std::size_t>(w) * h, pack(first.r, first.g, first.b, 0.0f)) {}

    // Lays `c` over the pixel with this coverage, in premultiplied light.
    void over(int x, int y, colour c, std::uint32_t c_packed, float coverage) {
        const std::size_t i = static_cast<std::size_t>(y * w_ + x);
        // Stored before the early return, so a pixel just outside the edge, with no coverage,
        // still takes the neighbouring colour that `finish` needs.
        bleed_[i] = c_packed;
        const float a = c.a * coverage;
        if (a <= 0.0f) {
            return;
        }
        float* p = &px_[i * 4];
        const float keep = 1.0f - a;
        p[0] = c.r * a + p[0] * keep;
        p[1] = c.g * a + p[1] * keep;
        p[2] = c.b * a + p[2] * keep;
        p[3] = a + p[3] * keep;
    }

    art_pixels finish() const {
        art_pixels out{w_, h_, std::vector<std::uint32_t>(static_cast<std::size_t>(w_) * h_)};
        for (std::size_t i = 0; i < out.argb.size(); ++i) {
            const float* p = &px_[i * 4];
            // Pixels left clear keep the colour of the shape beside them, so smoothing the
            // texture when it is scaled blends towards that colour rather than towards black.
            if (p[3] > 1.0f / 512.0f) {
                // Undoes the premultiplying. The threshold above keeps this from dividing by zero
                // or by a vanishing alpha.
                const float k = 1.0f / p[3];
                out.argb[i] = pack(p[0] * k, p[1] * k, p[2] * k, p[3]);
            } else {
                out.argb[i] = bleed_[i] & 0x00ffffffu;
            }
        }
        return out;
    }

    int width() const { return w_; }
    int height() const { return h_; }

private:
    int w_;
    int h_;
    std::vector<float> px_;
    std::vector<std::uint32_t> bleed_;
};

void paint_shape(canvas& cv, const art_definition& art, const art_shape& s, float ppu) {
    const float pixel = 1.0f / ppu;
    // Two pixels beyond the outline leave room for the edge ramp and the bleed colour; a tighter
    // box would cut them off.
    const float grow = s.outline + 2.0f * pixel;
    const float r = reach(s) + grow;
    const float left = -art.size.x * 0.5f;
    const float top = art.size.y * 0.5f;
    // The box is cut to the canvas because `over` checks no bounds. A shape wholly outside gives
    // an empty range.
    const int x0 = std::max(0, static_cast<int>(std::floor((s.at.x - r - left) * ppu)));
    const int x1 = std::min(cv.width(), static_cast<int>(std::ceil((s.at.x + r - left) * ppu)));
    const int y0 = std::max(0, static_cast<int>(std::floor((top - (s.at.y + r)) * ppu)));
    const int y1 = std::min(cv.height(), static_cast<int>(std::ceil((top - (s.at.y - r)) * ppu)));
    const placed ps(s);
    const std::uint32_t fill = pack(s.fill.r, s.fill.g, s.fill.b, 0.0f);
    const std::uint32_t edge = pack(s.outline_colour.r, s.outline_colour.g, s.outline_colour.b, 0.0f);
    for (int y = y0; y < y1; ++y) {
        const float wy = top - (static_cast<float>(y) + 0.5f) * pixel;
        for (int x = x0; x < x1; ++x) {
            const float wx = left + (static_cast<float>(x) + 0.5f) * pixel;
            const float d = distance_to(ps, {wx, wy}) * ppu;
            // Coverage ends half a pixel past the outline; the further pixel is visited for its
            // bleed colour alone.
            if (d > s.outline * ppu + 1.5f) {
                continue;
            }
            // A one-pixel ramp across the edge: the smooth edge at this resolution.
            if (s.outline > 0.0f) {
                // The outline is laid under the whole shape and not just around it, so a
                // translucent fill lets it show through.
                cv.over(x, y, s.outline_colour, edge, std::clamp(0.5f - (d - s.outline * ppu), 0.0f, 1.0f));
            }
            cv.over(x, y, s.fill, fill, std::clamp(0.5f - d, 0.0f, 1.0f));
        }
    }
}

void paint_text(canvas& cv, const art_definition& art, const art_shape& s, float ppu, font_set& fonts) {
    int px = std::max(1, static_cast<int>(std::lround(s.height * ppu)));
    // Text too wide for its art shrinks to fit rather than being cut off.
    const auto [tw, th] = fonts.measure(s.text, s.bold, px);
    (void)th;
    // Leaves a 4% margin and the outline on both sides. Text 200 wide at 40 pixels with room for
    // 150 is set at 30.
    const float room = art.size.x * ppu * 0.96f - 2.0f * s.outline * ppu;
    if (tw > 0 && static_cast<float>(tw) > room && room > 0.0f) {
        px = std::max(1, static_cast<int>(static_cast<float>(px) * room / static_cast<float>(tw)));
    }
    const int outline_px = static_cast<int>(std::lround(s.outline * ppu));
    const float cx = (s.at.x + art.size.x * 0.5f) * ppu;
    const float cy = (art.size.y * 0.5f - s.at.y) * ppu;
    auto lay = [&](const glyph_coverage& g, colour c) {
        const std::uint32_t packed = pack(c.r, c.g, c.b, 0.0f);
        // Each coverage map is centred by its own size, so the outlined and plain maps line up
        // even when their sizes differ.
        const int ox = static_cast<int>(std::lround(cx - static_cast<float>(g.width) * 0.5f));
        const int oy = static_cast<int>(std::lround(cy - static_cast<float>(g.height) * 0.5f));
        for (int y = 0; y < g.height; ++y) {
            const int ty = oy + y;
            if (ty < 0 || ty >= cv.height()) {
                continue;
            }
            for (int x = 0; x < g.width; ++x) {
                const int tx = ox + x;
                const std::uint8_t a = g.alpha[static_cast<std::size_t>(y * g.width + x)];
                if (tx >= 0 && tx < cv.width() && a > 0) {
                    cv.over(tx, ty, c, packed, static_cast<float>(a) / 255.0f);
                }
            }
        }
    };
    if (outline_px > 0) {
        lay(fonts.coverage(s.text, s.bold, px, outline_px), s.outline_colour);
    }
    lay(fonts.coverage(s.text, s.bold, px), s.fill);
}

} // namespace

art_pixels rasterise(const art_definition& art, float pixels_per_unit, font_set* fonts) {
    const float ppu = std::max(pixels_per_unit, 1.0f);
    // The cap limits memory without changing the scale, so an art past 4096 pixels loses its right
    // or bottom part.
    const int w = std::clamp(static_cast<int>(std::ceil(art.size.x * ppu)), 1, 4096);
    const int h = std::clamp(static_cast<int>(std::ceil(art.size.y * ppu)), 1, 4096);
    canvas cv(w, h, art.shapes.empty() ? colour{} : art.shapes.front().fill);
    for (const auto& s : art.shapes) {
        if (s.kind == shape_kind::text) {
            if (!fonts) {
                throw display_error("art \"" + art.name + "\" has text, and no fonts were given to draw it");
            }
            paint_text(cv, art, s, ppu, *fonts);
        } else {
            paint_shape(cv, art, s, ppu);
        }
    }
    return cv.finish();
}

inked_pixels trim_to_ink(const art_pixels& px) {
    // The bounds start inside out, so the first inked pixel sets all four, and `x1` still below
    // zero means none was found.
    int x0 = px.width;
    int y0 = px.height;
    int x1 = -1;
    int y1 = -1;
    for (int y = 0; y < px.height; ++y) {
        const std::uint32_t* row = &px.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(px.width)];
        for (int x = 0; x < px.width; ++x) {
            // Only alpha counts as ink; clear pixels may carry a bleed colour.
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
    // The margin stops at the picture's border. In a width of 10 with ink in columns 3 to 5,
    // columns 2 to 6 are kept, giving `u0` 0.2 and `u1` 0.7.
    x0 = std::max(x0 - 1, 0);
    y0 = std::max(y0 - 1, 0);
    x1 = std::min(x1 + 1, px.width - 1);
    y1 = std::min(y1 + 1, px.height - 1);
    inked_pixels out;
    out.pixels.width = x1 - x0 + 1;
    out.pixels.height = y1 - y0 + 1;
    const auto w = static_cast<std::size_t>(out.pixels.width);
    out.pixels.argb.resize(w * static_cast<std::size_t>(out.pixels.height));
    for (int y = 0; y < out.pixels.height; ++y) {
        const auto from = px.argb.begin() + static_cast<std::ptrdiff_t>(y0 + y) * px.width + x0;
        std::copy(from, from + static_cast<std::ptrdiff_t>(w),
                  out.pixels.argb.begin() + static_cast<std::ptrdiff_t>(y) * static_cast<std::ptrdiff_t>(w));
    }
    const auto fw = static_cast<float>(px.width);
    const auto fh = static_cast<float>(px.height);
    out.u0 = static_cast<float>(x0) / fw;
    out.v0 = static_cast<float>(y0) / fh;
    // `x1` is the last column kept, so the far edge lies one past it.
    out.u1 = static_cast<float>(x1 + 1) / fw;
    out.v1 = static_cast<float>(y1 + 1) / fh;
    return out;
}

} // namespace wj
