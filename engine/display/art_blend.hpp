#pragma once
// Upright art copied straight into the software renderer's picture, pixel for pixel as SDL 2.26's
// software renderer copies a texture onto a rectangle: at the texture's own size blended as its
// blit blends (its MMX blend for a plain copy, its integer blend for a tinted or translucent one);
// at another size first stretched as its linear stretch (SSE2) stretches, through the same cuts
// of the source that its scaled blit makes where the clip cuts the copy. Here the stretch and the
// blend go pixel by pixel in one pass, without a surface made for that size, and the rows and
// pixels with nothing inked beneath them are passed over: both leave the picture as it was there.

#include <cstdint>
#include <vector>

struct SDL_Surface;

namespace wj {

/// The inked columns of one row of an art: [first, end), empty when first == end.
struct ink_row {
    std::uint16_t first = 0;
    std::uint16_t end = 0;
};

/// Each row's inked columns of `argb` (`w` by `h`).
std::vector<ink_row> find_ink_rows(const std::uint32_t* argb, int w, int h);

/// An art's pixels as a copy reads them.
struct art_source {
    const std::uint32_t* argb = nullptr;
    int w = 0;
    int h = 0;
    const ink_row* rows = nullptr; // one a row
};

/// The rectangle a copy is drawn onto, in whole output pixels (SDL cuts it towards zero), and
/// the clip the picture is drawn in.
struct copy_place {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

/// Copies `src` onto `to` inside `clip`, modulated by r, g, b, a, as SDL's software renderer
/// does; false, with nothing drawn, where SDL must (a picture not of 32-bit RGB pixels, an art
/// stretched from less than two pixels either way).
bool blend_art(SDL_Surface* picture, const copy_place& clip, const art_source& src, const copy_place& to,
               std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

} // namespace wj
