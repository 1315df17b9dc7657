#pragma once
// Drawing an art into pixels: each shape's signed distance, a one-pixel ramp across its edge.

#include "engine/display/art.hpp"

#include <cstdint>
#include <vector>

namespace wj {

class font_set;

/// Straight-alpha pixels, 0xAARRGGBB, rows from the top.
struct art_pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

/// The part of an art's pixels that has any ink, with a clear pixel around it for smooth
/// scaling; `u0`..`v1` is where that part lies in the whole art, in fractions of its width and
/// height from the top left.
struct inked_pixels {
    art_pixels pixels;
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 1.0f;
    float v1 = 1.0f;
};

/// Draws one art at `pixels_per_unit`. Text shapes need `fonts`.
art_pixels rasterise(const art_definition& art, float pixels_per_unit, font_set* fonts);
/// The inked part of `px` (a single clear pixel when it has no ink).
inked_pixels trim_to_ink(const art_pixels& px);

} // namespace wj
