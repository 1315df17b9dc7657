#pragma once
// The game's art, drawn in code from assets/art/sprites.json: each art is a list of flat shapes
// (signed-distance circles, ellipses, boxes, polygons, strokes, and text in the game's font),
// rasterised with smooth edges at the window's resolution. This is what an art is; its reader,
// its rasteriser and the texture library that holds it have a file each.

#include "game/platform/math.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wj {

enum class shape_kind : std::uint8_t { circle, ellipse, box, polygon, stroke, text };

/// One shape of an art, in world units about the art's centre, y up.
struct art_shape {
    shape_kind kind = shape_kind::circle;
    vec2 at;
    float radius = 0.5f;      // circle
    vec2 radii{0.5f, 0.5f};   // ellipse
    vec2 size{1.0f, 1.0f};    // box
    float corner = 0.0f;      // box: radius of its rounded corners
    std::vector<vec2> points; // polygon corners; stroke path
    float width = 0.1f;       // stroke thickness
    float angle = 0.0f;       // degrees about `at`, counter-clockwise (ellipse, box)
    /// Above 0: only a band of this thickness along the shape's edge is drawn.
    float ring = 0.0f;
    /// Keeps only the part of the shape on one side of a line (world units in the art).
    std::optional<float> keep_above, keep_below, keep_left, keep_right;
    colour fill{};
    float outline = 0.0f; // thickness of a border drawn around the shape
    colour outline_colour{0.0f, 0.0f, 0.0f, 1.0f};
    std::string text;    // text: its content
    float height = 0.5f; // text: font size in world units
    bool bold = true;    // text
};

struct art_definition {
    std::string name;
    /// The world size the art is drawn for; its texture covers exactly this.
    vec2 size{1.0f, 1.0f};
    std::vector<art_shape> shapes;
};

} // namespace wj
