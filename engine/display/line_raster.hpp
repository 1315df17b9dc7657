#pragma once
// A line's triangles blended straight into the software renderer's picture, pixel for pixel as
// SDL 2.26's software renderer draws textured triangles with a colour at each corner: the same
// whole-pixel corners, the same edge rule, the same integer steps for the texel and the colour,
// the same blend, triangle after triangle. SDL tests every pixel of a triangle's bounding box and
// divides five times for each pixel it covers; here each row's covered run is found at once and
// the texel and the colour step along it without a division.

#include <cstdint>

struct SDL_Surface;
struct SDL_Vertex;

namespace wj {

/// The texture a line is drawn with: blended, `w` by `h` ARGB texels, rows from the top.
struct line_texture {
    const std::uint32_t* texels = nullptr;
    int w = 0;
    int h = 0;
};

/// Blends the triangles `indices` (three a triangle) of `vertices` over `dst` inside the clip,
/// as SDL_RenderGeometry draws them with `tex` on a software renderer at its own scale and origin.
/// False, with nothing drawn, where SDL would draw them otherwise: a pair it takes for a
/// rectangle, texture places outside the texture, corners too far out for SDL's own arithmetic,
/// a picture whose pixel format is not one handled here.
bool blend_line_triangles(SDL_Surface* dst, int clip_x, int clip_y, int clip_w, int clip_h, const line_texture& tex,
                          const SDL_Vertex* vertices, int vertex_count, const int* indices, int index_count);

/// Whether SDL's software renderer draws some pair of these triangles as one rectangle instead
/// (its shortcut for an upright quad in one colour).
bool sdl_takes_pair_for_rectangle(const SDL_Vertex* vertices, const int* indices, int index_count);

} // namespace wj
