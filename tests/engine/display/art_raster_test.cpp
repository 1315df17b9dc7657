// The art drawn in code: smooth edges, cut shapes, text in the game's font.

#include "tests/engine/display/offscreen.hpp"

#include "engine/display/art_raster.hpp"
#include "engine/display/art_reader.hpp"
#include "engine/display/fonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace wj::testing {
namespace {

// Parses small definitions from JSON text, rasterises them at a chosen number of pixels per unit
// and judges the result by its alpha. A pixel holds its alpha in the top byte and rows follow one
// another without padding, so (x, y) sits at y * width + x; the lookup checks no bounds. Only the
// text shapes are given a font set, as the circle and the ellipses need none.
std::uint8_t alpha(const art_pixels& p, int x, int y) {
    return static_cast<std::uint8_t>(p.argb[static_cast<std::size_t>(y * p.width + x)] >> 24);
}

TEST(ArtRaster, ACircleCoversItsAreaWithAOnePixelSmoothEdge) {
    const art_definition disc = parse_art(
        R"({"art": {"disc": {"size": [2, 2], "shapes": [{"kind": "circle", "radius": 0.8}]}}})", "disc.json")[0];
    for (float ppu : {20.0f, 64.0f}) {
        const art_pixels px = rasterise(disc, ppu, nullptr);
        ASSERT_EQ(px.width, static_cast<int>(2 * ppu));
        double covered = 0.0;
        for (std::uint32_t p : px.argb) {
            // Edge pixels count by their share of cover, so the sum estimates the disc's area in
            // pixels instead of counting those it touches.
            covered += (p >> 24) / 255.0;
        }
        // At 20 pixels per unit this is about 804 pixels, with 8 allowed either way.
        const double area = 3.14159265 * 0.8 * 0.8 * ppu * ppu;
        EXPECT_NEAR(covered, area, area * 0.01) << ppu;
        EXPECT_EQ(alpha(px, px.width / 2, px.height / 2), 255);
        EXPECT_EQ(alpha(px, 0, 0), 0);
    }
}

TEST(ArtRaster, CutsAShapeToOneSideOfALine) {
    // The two halves of a hoop: what is kept left of the middle and what is kept right.
    const auto defs = parse_art(R"({"art": {
        "left": {"size": [2, 2], "shapes": [{"kind": "ellipse", "radii": [0.5, 0.9], "ring": 0.2, "keep_left": 0}]},
        "right": {"size": [2, 2], "shapes": [{"kind": "ellipse", "radii": [0.5, 0.9], "ring": 0.2, "keep_right": 0}]}
    }})",
                                "halves.json");
    for (const auto& d : defs) {
        const art_pixels px = rasterise(d, 32.0f, nullptr);
        int left = 0;
        int right = 0;
        for (int y = 0; y < px.height; ++y) {
            for (int x = 0; x < px.width; ++x) {
                (x < px.width / 2 ? left : right) += alpha(px, x, y) > 128 ? 1 : 0;
            }
        }
        // Both checks are needed: an empty picture would pass the second, and an uncut ring the
        // first.
        EXPECT_GT(d.name == "left" ? left : right, 0) << d.name;
        EXPECT_EQ(d.name == "left" ? right : left, 0) << d.name;
        // A ring leaves its middle clear.
        EXPECT_EQ(alpha(px, px.width / 2, px.height / 2), 0);
    }
}

TEST(ArtRaster, DrawsTextInTheGamesFontAndShrinksItToFit) {
    font_set fonts(assets_dir());
    const auto defs = parse_art(R"({"art": {
        "short": {"size": [4, 1], "shapes": [{"kind": "text", "text": "Hi", "height": 0.8}]},
        "long": {"size": [4, 1], "shapes": [{"kind": "text", "text": "A very long praise indeed", "height": 0.8}]}
    }})",
                                "text.json");
    for (const auto& d : defs) {
        const art_pixels px = rasterise(d, 40.0f, &fonts);
        // These starting values mark an empty picture: with no ink, last stays at -1 and the
        // assertion below stops the test.
        int first = px.width;
        int last = -1;
        for (int y = 0; y < px.height; ++y) {
            for (int x = 0; x < px.width; ++x) {
                if (alpha(px, x, y) > 0) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        }
        ASSERT_GE(last, 0) << d.name << " drew no text";
        // Centred, and the long text neither touches nor crosses the edges.
        EXPECT_NEAR(first + last, px.width, 6) << d.name;
        EXPECT_GT(first, 0) << d.name;
        EXPECT_LT(last, px.width - 1) << d.name;
    }
    // Text without a font set must throw, not draw nothing. Either definition would do here, as
    // both hold text.
    EXPECT_THROW(rasterise(defs[0], 40.0f, nullptr), display_error);
}

} // namespace
} // namespace wj::testing
