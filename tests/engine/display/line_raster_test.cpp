// Triangles with a colour at each corner blended by our own routine against SDL's software renderer.

#include "engine/display/line_raster.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace wj::testing {
namespace {

// A blended 1 by 4 texture, clear at one end, half clear at the other.
constexpr std::uint32_t texels[4] = {0x00ffffffu, 0xffffffffu, 0xffffffffu, 0x80ffffffu};

struct surface_pair {
    SDL_Surface* sdl;
    SDL_Surface* ours;
};

// Two pictures in the same grey, one drawn by SDL and one by our routine.
surface_pair make_pictures(int w, int h) {
    surface_pair p{SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_XRGB8888),
                   SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_XRGB8888)};
    for (SDL_Surface* s : {p.sdl, p.ours}) {
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 90, 100, 110));
    }
    return p;
}

void draw_by_sdl(SDL_Surface* picture, const SDL_Rect& clip, const std::vector<SDL_Vertex>& v,
                 const std::vector<int>& idx) {
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(picture);
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1, 4);
    SDL_UpdateTexture(t, nullptr, texels, 4);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_RenderSetClipRect(r, &clip);
    SDL_RenderGeometry(r, t, v.data(), static_cast<int>(v.size()), idx.data(), static_cast<int>(idx.size()));
    SDL_RenderFlush(r);
    SDL_DestroyTexture(t);
    SDL_DestroyRenderer(r);
}

bool same_pixels(const SDL_Surface* a, const SDL_Surface* b) {
    for (int y = 0; y < a->h; ++y) {
        if (std::memcmp(static_cast<const std::uint8_t*>(a->pixels) + static_cast<std::ptrdiff_t>(y) * a->pitch,
                        static_cast<const std::uint8_t*>(b->pixels) + static_cast<std::ptrdiff_t>(y) * b->pitch,
                        static_cast<std::size_t>(a->w) * 4) != 0) {
            return false;
        }
    }
    return true;
}

TEST(LineRaster, BlendsTrianglesToSDLsPixelsAndLeavesItsRectanglesToIt) {
    const SDL_Color warm{250, 120, 30, 230};
    const SDL_Color cool{20, 200, 255, 40};
    // A strip bent back over itself, at fractions of a pixel, partly off the picture and cut by
    // the clip, both ways round, its corners in several colours.
    const std::vector<SDL_Vertex> bent = {{{-3.7f, 10.2f}, warm, {0.5f, 0.0f}},  {{6.4f, 2.9f}, warm, {0.5f, 1.0f}},
                                          {{30.3f, 40.8f}, cool, {0.5f, 0.0f}},  {{35.9f, 29.1f}, cool, {0.5f, 1.0f}},
                                          {{12.5f, 55.5f}, warm, {0.5f, 0.0f}},  {{9.1f, 47.7f}, cool, {0.5f, 1.0f}},
                                          {{44.0f, 20.25f}, cool, {0.5f, 0.0f}}, {{70.6f, 25.0f}, warm, {0.5f, 1.0f}}};
    const std::vector<int> bent_idx = {0, 1, 3, 3, 2, 0, 2, 3, 5, 5, 4, 2, 4, 5, 7, 7, 6, 4, 6, 7, 1};
    // An upright quad in one colour: SDL fills it as a rectangle, which is not ours to draw.
    const std::vector<SDL_Vertex> upright = {{{10.0f, 10.0f}, warm, {0.5f, 0.0f}},
                                             {{20.0f, 10.0f}, warm, {0.5f, 1.0f}},
                                             {{10.0f, 30.0f}, warm, {0.5f, 0.0f}},
                                             {{20.0f, 30.0f}, warm, {0.5f, 1.0f}}};
    const std::vector<int> upright_idx = {0, 1, 3, 3, 2, 0};
    struct drawn {
        const std::vector<SDL_Vertex>& v;
        const std::vector<int>& idx;
        bool ours;
    };
    const SDL_Rect clip{2, 0, 60, 50};
    for (const drawn& d : {drawn{bent, bent_idx, true}, drawn{upright, upright_idx, false}}) {
        EXPECT_EQ(sdl_takes_pair_for_rectangle(d.v.data(), d.idx.data(), static_cast<int>(d.idx.size())), !d.ours);
        surface_pair p = make_pictures(64, 64);
        draw_by_sdl(p.sdl, clip, d.v, d.idx);
        const bool blended =
            blend_line_triangles(p.ours, clip.x, clip.y, clip.w, clip.h, line_texture{texels, 1, 4}, d.v.data(),
                                 static_cast<int>(d.v.size()), d.idx.data(), static_cast<int>(d.idx.size()));
        EXPECT_EQ(blended, d.ours);
        if (blended) {
            EXPECT_TRUE(same_pixels(p.sdl, p.ours));
        }
        SDL_FreeSurface(p.sdl);
        SDL_FreeSurface(p.ours);
    }
}

} // namespace
} // namespace wj::testing
