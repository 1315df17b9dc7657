#pragma once
// Turned art blended straight into the software renderer's picture, pixel for pixel as SDL 2.26's
// software renderer blends a textured quad: the same whole-pixel corners, the same half-pixel
// sampling and edge rule, the same integer blend. Which pixel takes which texel depends only on
// the corners' places relative to each other, so that list is kept for the shapes drawn again
// (an arrow sliding down the course turns up in a handful of them) and a draw only blends.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

struct SDL_Surface;

namespace wj {

/// A quad's corners in whole output pixels, as SDL keeps them (cut towards zero), drawn as the
/// triangles 0-1-2 and 2-3-0 with texture corners (0,0), (w,0), (w,h), (0,h).
struct turned_quad {
    int x[4] = {};
    int y[4] = {};
};

class turned_blend {
public:
    /// Blends `texels` (ARGB, `w` by `h`) over `dst` inside `clip`, modulated by r, g, b, a;
    /// false, with nothing drawn, for a picture whose pixel format is not one handled here.
    bool draw(SDL_Surface* dst, int clip_x, int clip_y, int clip_w, int clip_h, const std::uint32_t* texels, int w,
              int h, const turned_quad& q, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
    /// Drops the kept shapes of textures that are gone.
    void clear() { shapes_.clear(); }
    /// How many shapes are kept.
    std::size_t kept() const { return shapes_.size(); }

private:
    // One covered pixel: where, from the first corner's pixel, and which texel it shows.
    struct covered {
        std::int32_t dx;
        std::int32_t dy;
        std::uint32_t texel;
    };
    // The texture's size and the corners from the first one: the texels themselves are read as
    // each draw blends, so a shape serves any texture of that size.
    struct shape_key {
        int w;
        int h;
        int dx[3];
        int dy[3];
        auto operator<=>(const shape_key&) const = default;
    };
    struct shape {
        std::vector<covered> pixels;
        std::uint64_t last_draw = 0;
        bool made = false;
    };
    static void cover(const turned_quad& q, int w, int h, std::vector<covered>& out);

    std::map<shape_key, shape> shapes_;
    std::vector<covered> scratch_;
    std::uint64_t draws_ = 0;
};

} // namespace wj
