// The art drawn in code: the definitions file, smooth edges, and faults named where they are.

#include "offscreen.hpp"

#include "engine/display/art.hpp"
#include "engine/display/fonts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace wj::testing {
namespace {

// Follows art from its JSON definition through rasterising to the textures a renderer keeps. The
// first tests need no renderer: they parse text or the real file, rasterise it and look at the
// alpha, which is the top byte of each pixel in row order. The last one draws a world offscreen
// and counts how often the library rasterises. There the order of calls matters, since each draw
// gives the library the camera's view and each expected count builds on the requests before it.
std::uint8_t alpha(const art_pixels& p, int x, int y) {
    return static_cast<std::uint8_t>(p.argb[static_cast<std::size_t>(y * p.width + x)] >> 24);
}

TEST(Art, DefinesEveryArtTheGameShows) {
    font_set fonts(assets_dir());
    const auto defs = read_art_file(assets_dir() + "/art/sprites.json");
    // The check runs one way only: a name missing from the file fails, while further arts in the
    // file go unnoticed.
    const char* needed[] = {
        "character",    "wall",  "ring_back",       "ring_front",    "ring_border",   "coin",
        "arrow",        "crumb", "fragment",        "fragment_glow", "newlevel_line", "retry_button",
        "start_button", "hand",  "praise_1",        "praise_2",      "praise_3",      "praise_4",
        "praise_5",     "bonus", "loading_overlay", "advert_card",   "close_button"};
    for (const char* name : needed) {
        auto it = std::find_if(defs.begin(), defs.end(), [&](const art_definition& d) { return d.name == name; });
        ASSERT_NE(it, defs.end()) << name;
        // Fonts are passed for every name, because a definition holding text cannot be rasterised
        // without them.
        const art_pixels px = rasterise(*it, 60.0f, &fonts);
        EXPECT_EQ(px.width, static_cast<int>(std::ceil(it->size.x * 60.0f))) << name;
        // A single pixel that is not fully clear is enough, so this catches an empty art but not a
        // wrong one.
        const bool draws = std::any_of(px.argb.begin(), px.argb.end(), [](std::uint32_t p) { return (p >> 24) > 0; });
        EXPECT_TRUE(draws) << name << " draws nothing";
    }
}

TEST(Art, ACircleCoversItsAreaWithAOnePixelSmoothEdge) {
    const art_definition disc = parse_art(
        R"({"art": {"disc": {"size": [2, 2], "shapes": [{"kind": "circle", "radius": 0.8}]}}})", "disc.json")[0];
    for (float ppu : {20.0f, 64.0f}) {
        const art_pixels px = rasterise(disc, ppu, nullptr);
        ASSERT_EQ(px.width, static_cast<int>(2 * ppu));
        double covered = 0.0;
        for (std::uint32_t p : px.argb) {
            // Summing fractions of cover lets the smooth edge balance out; counting every touched
            // pixel would overstate the disc.
            covered += (p >> 24) / 255.0;
        }
        const double area = 3.14159265 * 0.8 * 0.8 * ppu * ppu;
        // The 1% margin grows with the picture: about 8 of 804 pixels at 20 pixels per unit, and
        // about 82 of 8235 at 64.
        EXPECT_NEAR(covered, area, area * 0.01) << ppu;
        EXPECT_EQ(alpha(px, px.width / 2, px.height / 2), 255);
        // The corner lies about 1.41 units from the centre, well outside the radius of 0.8.
        EXPECT_EQ(alpha(px, 0, 0), 0);
    }
}

TEST(Art, CutsAShapeToOneSideOfALine) {
    // The two halves of a hoop: what is kept left of the middle and what is kept right.
    const auto defs = parse_art(R"({"art": {
        "left": {"size": [2, 2], "shapes": [{"kind": "ellipse", "radii": [0.5, 0.9], "ring": 0.2, "keep_left": 0}]},
        "right": {"size": [2, 2], "shapes": [{"kind": "ellipse", "radii": [0.5, 0.9], "ring": 0.2, "keep_right": 0}]}
    }})",
                                "halves.json");
    for (const auto& d : defs) {
        const art_pixels px = rasterise(d, 32.0f, nullptr);
        // At 32 pixels per unit the picture is 64 wide, so columns 0 to 31 count as left and 32 to
        // 63 as right. Only pixels more than half opaque count, which keeps a faint smooth edge
        // along the cut from being taken for ink on the wrong side.
        int left = 0;
        int right = 0;
        for (int y = 0; y < px.height; ++y) {
            for (int x = 0; x < px.width; ++x) {
                (x < px.width / 2 ? left : right) += alpha(px, x, y) > 128 ? 1 : 0;
            }
        }
        EXPECT_GT(d.name == "left" ? left : right, 0) << d.name;
        EXPECT_EQ(d.name == "left" ? right : left, 0) << d.name;
        // A ring leaves its middle clear.
        EXPECT_EQ(alpha(px, px.width / 2, px.height / 2), 0);
    }
}

TEST(Art, RefusesABadDefinitionNamingTheFileTheArtAndTheShape) {
    struct row {
        const char* text;
        const char* says;
    };
    // The rows cover unknown keys and kinds, sizes, missing shapes, colours, too few points,
    // broken JSON and numbers out of range. A size of 0 lies within -1000 to 1000 yet is refused
    // by a rule of its own.
    const row rows[] = {
        {R"({"art": {"coin": {"size": [1, 1], "shapes": [{"kind": "circle", "radus": 1}]}}})",
         "art \"coin\", shape 0: a circle has no \"radus\""},
        {R"({"art": {"coin": {"size": [1, 1], "shapes": [{"kind": "blob"}]}}})", "unknown kind \"blob\""},
        {R"({"art": {"coin": {"size": [0, 1], "shapes": [{"kind": "circle", "radius": 1}]}}})",
         "art \"coin\": size must be above 0"},
        {R"({"art": {"coin": {"size": [1, 1], "shapes": []}}})", "needs \"shapes\""},
        {R"({"art": {"coin": {"size": [1, 1], "shapes": [{"kind": "box", "size": [1, 1], "colour": "#12345"}]}}})",
         "colour wants"},
        {R"({"art": {"coin": {"size": [1, 1], "shapes": [{"kind": "polygon", "points": [[0, 0], [1, 1]]}]}}})",
         "at least 3"},
        {R"({"art": {"coin": {"size": [1, 1], "shapes": [{"kind": "circle", "radius": 1}]}})", "syntax error"},
        {R"({"sprites": {}})", "wants an object with \"art\""},
        // The line and column of the value at fault; a number too large for the pixel arithmetic.
        {"{\"art\": {\"coin\": {\"size\": [1, 1],\n  \"shapes\": [{\"kind\": \"circle\", \"radius\": 1e30}]}}}",
         "sprites.json:2:43: art \"coin\", shape 0: radius is from -1000 to 1000"},
        {R"({"art": {"coin": {"size": [1e999, 1], "shapes": []}}})", "a number too large to hold"},
        {R"({"art": {"coin": {"size": [1e30, 1], "shapes": [{"kind": "circle", "radius": 1}]}}})",
         "art \"coin\": size is from -1000 to 1000"},
    };
    for (const row& r : rows) {
        try {
            parse_art(r.text, "sprites.json");
            ADD_FAILURE() << "accepted " << r.text;
        } catch (const display_error& e) {
            const std::string what = e.what();
            EXPECT_TRUE(std::regex_search(what, std::regex("^sprites\\.json:[0-9]+:[0-9]+: "))) << what;
            // The text is looked for anywhere in the message, so a row may give just the telling
            // words, or the place as well.
            EXPECT_NE(what.find(r.says), std::string::npos) << what;
        }
    }
    EXPECT_THROW(read_art_file("/nonexistent/sprites.json"), display_error);
}

TEST(Art, DrawsTextInTheGamesFontAndShrinksItToFit) {
    font_set fonts(assets_dir());
    const auto defs = parse_art(R"({"art": {
        "short": {"size": [4, 1], "shapes": [{"kind": "text", "text": "Hi", "height": 0.8}]},
        "long": {"size": [4, 1], "shapes": [{"kind": "text", "text": "A very long praise indeed", "height": 0.8}]}
    }})",
                                "text.json");
    for (const auto& d : defs) {
        const art_pixels px = rasterise(d, 40.0f, &fonts);
        // Finds the leftmost and rightmost columns with any ink. Ink from column 60 to 99 of 160
        // gives a sum of 159, so the tolerance of 6 lets the middle of the text stray by about 3
        // pixels.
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
    EXPECT_THROW(rasterise(defs[0], 40.0f, nullptr), display_error);
}

TEST(Art, MakesEachArtOnFirstUseAndAgainWhenDrawnMuchBiggerOrTheWindowChanges) {
    offscreen screen(90, 160);
    test_world tw;
    entity& c = tw.w().create_entity("cam");
    c.add<camera>().main = true;
    // The world holds only a camera, so this draw sets the resolution without asking for any art,
    // and the count is still 0 after it.
    screen.draw().draw(tw.w());
    art_library& art = screen.draw().art();
    EXPECT_EQ(art.rasterisations(), 0u);
    // Reads the real pixel width back from SDL. It dereferences its argument, so it is used only
    // with names that exist.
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
    // Asked for 3 times the size, the library is expected to make 4 times, leaving room to grow
    // before the texture must be made again.
    EXPECT_NEAR(width(art.texture("coin", 3.0f)), base * 4, 1);
    EXPECT_EQ(art.rasterisations(), 2u);
    // The same request again is served from the larger texture, so the count stays at 2.
    art.texture("coin", 3.0f);
    EXPECT_EQ(art.rasterisations(), 2u);
    // A camera that sees half as much makes everything again at twice the resolution.
    c.get<camera>()->half_height = 3.5f;
    screen.draw().draw(tw.w());
    // The width is twice the base and not eight times it, so the earlier enlargement does not
    // carry over to the new resolution. Doubling also relies on the camera's default half height
    // being 7, twice the 3.5 set above.
    EXPECT_NEAR(width(art.texture("coin")), base * 2, 1);
    EXPECT_EQ(art.rasterisations(), 3u);
    // An unknown name gives null and does not throw, so callers have to check for it.
    EXPECT_EQ(art.texture("no_such_art"), nullptr);
}

} // namespace
} // namespace wj::testing
