#pragma once
// How the world maps onto the window: the main camera's picture, kept at 9:16 and centred, with
// bars filling the rest of the output.

#include "game/platform/math.hpp"

#include <stdexcept>

namespace wj {

/// Anything the display cannot do: a missing font, a bad art file, SDL refusing to start.
class display_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A rectangle in output pixels, y growing downwards.
struct pixel_rect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

/// The portrait shape of the game's picture.
inline constexpr float view_aspect = 9.0f / 16.0f;

struct view {
    int output_width = 0;
    int output_height = 0;
    /// Where the camera's picture lands on the output.
    pixel_rect area;
    /// The world point at the middle of the picture.
    vec2 centre;
    float half_height = 1.0f;
    float pixels_per_unit = 1.0f;

    vec2 to_pixels(vec2 world_point) const;
    vec2 to_world(vec2 pixel) const;
    /// Half the picture's width, in world units.
    float half_width() const { return half_height * view_aspect; }
};

/// The largest 9:16 area centred in an output of that size, looking at `centre`.
view make_view(int output_width, int output_height, vec2 centre, float half_height);

} // namespace wj
