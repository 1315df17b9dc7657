// The art library: each texture made when first drawn, and again only when it must be.

#include "tests/engine/display/offscreen.hpp"

#include "engine/display/art_library.hpp"

#include <gtest/gtest.h>

#include <string>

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

TEST(ArtLibrary, AnArtMadeAheadHasThePixelsOfOneMadeAtItsFirstDraw) {
    // One renderer past its first picture makes arts ahead; one that has drawn only its first
    // makes each as it is drawn.
    test_world tw;
    entity& c = tw.w().create_entity("cam");
    c.add<camera>().main = true;
    offscreen ahead_screen(90, 160);
    offscreen first_screen(90, 160);
    first_screen.draw().draw(tw.w());
    art_library& ahead = ahead_screen.draw().art();
    const auto compare = [&](art_library& at_draw, const char* name, float magnification) {
        SCOPED_TRACE(std::string(name) + " at " + std::to_string(magnification));
        ahead.wait_for_ahead();
        const std::size_t taken = ahead.taken_ahead();
        const art_texture* a = ahead.texture(name, magnification);
        const art_texture* b = at_draw.texture(name, magnification);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(ahead.taken_ahead(), taken + 1);
        EXPECT_EQ(a->scale, b->scale);
        EXPECT_EQ(a->width, b->width);
        EXPECT_EQ(a->height, b->height);
        EXPECT_EQ(a->ink, b->ink);
        EXPECT_EQ(a->u0, b->u0);
        EXPECT_EQ(a->v0, b->v0);
        EXPECT_EQ(a->u1, b->u1);
        EXPECT_EQ(a->v1, b->v1);
        EXPECT_EQ(at_draw.taken_ahead(), 0u);
    };
    ahead_screen.draw().draw(tw.w());
    ahead_screen.draw().draw(tw.w());
    // A text in outline, shapes, then the same grown past its own size (made ahead once the
    // smaller one is drawn), and an art made at twice its size at its first draw.
    const struct {
        const char* name;
        float magnification;
    } cases[] = {{"praise_3", 1.0f}, {"ring_back", 1.0f}, {"ring_back", 1.9f}, {"bonus", 1.2f}, {"bonus", 1.7f}};
    for (const auto& k : cases) {
        compare(first_screen.draw().art(), k.name, k.magnification);
    }
    // A new resolution: what was made for the old one is let go, and made again.
    c.get<camera>()->half_height = 3.5f;
    ahead_screen.draw().draw(tw.w());
    offscreen first_again(90, 160);
    first_again.draw().draw(tw.w());
    compare(first_again.draw().art(), "praise_3", 1.0f);
}

} // namespace
} // namespace wj::testing
