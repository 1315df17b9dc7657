/*
 * Fits a centred 9:16 picture into the output and converts points between world units and pixels;
 * both conversions rely on the area, centre and scale that make_view sets.
 */
#include "engine/display/view.hpp"

#include <algorithm>

namespace wj {

view make_view(int output_width, int output_height, vec2 centre, float half_height) {
    view v;
    // A zero size would make the scale zero, and to_world divides by it.
    v.output_width = std::max(output_width, 1);
    v.output_height = std::max(output_height, 1);
    const auto ow = static_cast<float>(v.output_width);
    const auto oh = static_cast<float>(v.output_height);
    // Fill the height when the output is wider than 9:16, else fill the width.
    const float w = std::min(ow, oh * view_aspect);
    const float h = w / view_aspect;
    // A 1920 by 1080 output gives w 607.5, h 1080 and side bars of 656.25.
    v.area = {(ow - w) * 0.5f, (oh - h) * 0.5f, w, h};
    v.centre = centre;
    v.half_height = half_height > 0.0f ? half_height : 1.0f;
    v.pixels_per_unit = h / (2.0f * v.half_height);
    return v;
}

vec2 view::to_pixels(vec2 world_point) const {
    // World y grows upwards and pixel y downwards, hence the minus.
    return {area.x + area.w * 0.5f + (world_point.x - centre.x) * pixels_per_unit,
            area.y + area.h * 0.5f - (world_point.y - centre.y) * pixels_per_unit};
}

vec2 view::to_world(vec2 pixel) const {
    return {centre.x + (pixel.x - area.x - area.w * 0.5f) / pixels_per_unit,
            centre.y - (pixel.y - area.y - area.h * 0.5f) / pixels_per_unit};
}

} // namespace wj
