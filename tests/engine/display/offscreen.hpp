#pragma once
// A renderer drawing into a software surface: the display's tests need no window.

#include "engine/display/renderer.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/test_world.hpp"

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace wj::testing {

class offscreen {
public:
    explicit offscreen(int width, int height, Uint32 format = SDL_PIXELFORMAT_ARGB8888) {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, format);
        sdl_ = SDL_CreateSoftwareRenderer(surface_);
        draw_ = std::make_unique<renderer>(sdl_, assets_dir(), surface_);
    }
    ~offscreen() {
        draw_.reset();
        SDL_DestroyRenderer(sdl_);
        SDL_FreeSurface(surface_);
    }
    offscreen(const offscreen&) = delete;
    offscreen& operator=(const offscreen&) = delete;

    renderer& draw() { return *draw_; }
    /// Draws the world and reads the picture back.
    rgba_image shoot(const world& w, const std::vector<top_layer_card>& cards = {}) {
        draw_->draw(w, cards);
        return draw_->read_pixels();
    }
    /// The pixel the world point lands on in the last picture.
    rgba_image::pixel at_world(const rgba_image& img, vec2 p) const {
        const vec2 px = draw_->last_view().to_pixels(p);
        return img.at(static_cast<int>(px.x), static_cast<int>(px.y));
    }

private:
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* sdl_ = nullptr;
    std::unique_ptr<renderer> draw_;
};

/// Whether a pixel shows this colour, within a step or two of rounding.
inline bool shows(rgba_image::pixel p, colour c, int tolerance = 3) {
    auto near = [&](std::uint8_t got, float want) {
        return std::abs(int(got) - int(want * 255.0f + 0.5f)) <= tolerance;
    };
    return near(p.r, c.r) && near(p.g, c.g) && near(p.b, c.b);
}

inline std::string describe(rgba_image::pixel p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

} // namespace wj::testing
