// The art library: each texture made when first drawn, and again only when it must be.

#include "tests/engine/display/offscreen.hpp"

#include "engine/display/art_library.hpp"

#include <gtest/gtest.h>

namespace wj::testing {
namespace {

TEST(ArtLibrary, MakesEachArtOnFirstUseAndAgainWhenDrawnMuchBiggerOrTheWindowChanges) {
    offscreen screen(90, 160);
    test_world tw;
    entity& c = tw.w().create_entity("cam");
    c.add<camera>().main = true;
    screen.draw().draw(tw.w());
    art_library& art = screen.draw().art();
    EXPECT_EQ(art.rasterisations(), 0u);
    auto width = [](const art_texture* t) {
        int w = 0;
        SDL_QueryTexture(t->texture, nullptr, nullptr, &w, nullptr);
        return w;
    };
    const int base = width(art.texture("coin"));
    EXPECT_EQ(art.rasterisations(), 1u);
    // Drawn a little bigger (a tweened growth) the texture is kept; much bigger, it is made again.
    art.texture("coin", 1.5f);
    EXPECT_EQ(art.rasterisations(), 1u);
    EXPECT_NEAR(width(art.texture("coin", 3.0f)), base * 4, 1);
    EXPECT_EQ(art.rasterisations(), 2u);
    art.texture("coin", 3.0f);
    EXPECT_EQ(art.rasterisations(), 2u);
    // A camera that sees half as much makes everything again at twice the resolution.
    c.get<camera>()->half_height = 3.5f;
    screen.draw().draw(tw.w());
    EXPECT_NEAR(width(art.texture("coin")), base * 2, 1);
    EXPECT_EQ(art.rasterisations(), 3u);
    EXPECT_EQ(art.texture("no_such_art"), nullptr);
}

} // namespace
} // namespace wj::testing
