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

/// Draws one art at `pixels_per_unit`. Text shapes need `fonts`.
art_pixels rasterise(const art_definition& art, float pixels_per_unit, font_set* fonts);

} // namespace wj
