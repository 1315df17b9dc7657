// What the renderer puts on screen, read back from a software surface.

#include "tests/engine/display/offscreen.hpp"

#include "engine/display/art_library.hpp"
#include "engine/display/text_cache.hpp"
#include "game/platform/animation.hpp"
#include "game/platform/display.hpp"
#include "game/platform/tweens.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace wj::testing {
namespace {

constexpr colour sky{0.2f, 0.4f, 0.8f, 1.0f};

class Renderer : public ::testing::Test {
protected:
    Renderer() {
        entity& e = tw.w().create_entity("Main Camera");
        e.set_position({0.0f, 0.0f, -10.0f});
        cam = &e.add<camera>();
        cam->main = true;
        cam->half_height = 8.0f;
        cam->background = sky;
    }

    sprite& add_sprite(const std::string& name, vec2 at, colour tint, int order = 0, std::string art = "square") {
        entity& e = tw.w().create_entity(name);
        e.set_position({at.x, at.y, 0.0f});
        auto& s = e.add<sprite>();
        s.art = std::move(art);
        s.tint = tint;
        s.order = order;
        return s;
    }

    test_world tw;
    offscreen screen{270, 480};
    camera* cam = nullptr;
};

TEST_F(Renderer, ClearsToTheMainCameraBackgroundAndFollowsItsChanges) {
    auto img = screen.shoot(tw.w());
    for (auto [x, y] : {std::pair{0, 0}, {269, 0}, {0, 479}, {269, 479}}) {
        EXPECT_TRUE(shows(img.at(x, y), sky)) << x << "," << y << " " << describe(img.at(x, y));
    }
    // A background tween reaches the screen because every draw reads the colour.
    const colour dusk{0.9f, 0.3f, 0.1f, 1.0f};
    tween_background(*cam, dusk, 0.5f);
    tw.run_for(0.6);
    img = screen.shoot(tw.w());
    EXPECT_TRUE(shows(img.at(0, 0), dusk)) << describe(img.at(0, 0));
}

TEST_F(Renderer, KeepsThePictureAtNineBySixteenWithBarsBesideIt) {
    offscreen wide(600, 480);
    auto img = wide.shoot(tw.w());
    const pixel_rect area = wide.draw().last_view().area;
    EXPECT_NEAR(area.w / area.h, 9.0f / 16.0f, 0.01f);
    EXPECT_TRUE(shows(img.at(5, 240), {0, 0, 0, 1})) << describe(img.at(5, 240));
    EXPECT_TRUE(shows(img.at(300, 240), sky)) << describe(img.at(300, 240));
}

TEST_F(Renderer, DrawsASpriteInItsTintWhereItStandsAndNotElsewhere) {
    const colour red{0.9f, 0.1f, 0.1f, 1.0f};
    auto& s = add_sprite("box", {2.0f, 3.0f}, red);
    auto img = screen.shoot(tw.w());
    EXPECT_TRUE(shows(screen.at_world(img, {2.0f, 3.0f}), red)) << describe(screen.at_world(img, {2.0f, 3.0f}));
    EXPECT_TRUE(shows(screen.at_world(img, {2.0f, 4.0f}), sky));
    EXPECT_TRUE(shows(screen.at_world(img, {-2.0f, 3.0f}), sky));

    // Size times the entity's scale: twice as big reaches one unit out.
    s.self().set_local_scale({2.0f, 2.0f, 1.0f});
    img = screen.shoot(tw.w());
    EXPECT_TRUE(shows(screen.at_world(img, {2.8f, 3.8f}), red));

    // An alpha tween reaches the screen too: faded out, the background shows through.
    tween_alpha(s, 0.0f, 0.2f);
    tw.run_for(0.3);
    img = screen.shoot(tw.w());
    EXPECT_TRUE(shows(screen.at_world(img, {2.0f, 3.0f}), sky));
}

TEST_F(Renderer, HigherSortingOrderIsDrawnOverLower) {
    const colour red{1, 0, 0, 1};
    const colour green{0, 1, 0, 1};
    struct row {
        int red_order, green_order;
        colour on_top;
    };
    for (const row& r : {row{1, 2, green}, row{5, -3, red}}) {
        test_world fresh;
        entity& c = fresh.w().create_entity("cam");
        auto& cm = c.add<camera>();
        cm.main = true;
        for (auto [name, tint, order] : {std::tuple{"red", red, r.red_order}, {"green", green, r.green_order}}) {
            entity& e = fresh.w().create_entity(name);
            auto& s = e.add<sprite>();
            s.art = "square";
            s.tint = tint;
            s.order = order;
        }
        auto img = screen.shoot(fresh.w());
        const auto p = screen.at_world(img, {0.0f, 0.0f});
        EXPECT_TRUE(shows(p, r.on_top)) << "orders " << r.red_order << "/" << r.green_order << " " << describe(p);
    }
}

TEST_F(Renderer, TurnsAndMirrorsSprites) {
    // A long thin bar, turned a quarter, stands upright.
    auto& bar = add_sprite("bar", {0.0f, 0.0f}, {1, 1, 1, 1});
    bar.size = {4.0f, 0.5f};
    bar.self().set_local_angles({0.0f, 0.0f, 90.0f});
    auto img = screen.shoot(tw.w());
    EXPECT_TRUE(shows(screen.at_world(img, {0.0f, 1.5f}), {1, 1, 1, 1}));
    EXPECT_TRUE(shows(screen.at_world(img, {1.5f, 0.0f}), sky));

    // The arrow art points along +x; mirrored it points along -x, so its head lies left.
    auto& arrow = add_sprite("arrow", {0.0f, -4.0f}, {1, 1, 1, 1}, 0, "arrow");
    arrow.size = {2.4f, 1.4f};
    img = screen.shoot(tw.w());
    const bool head_right = !shows(screen.at_world(img, {0.4f, -3.75f}), sky);
    arrow.flip_x = true;
    img = screen.shoot(tw.w());
    const bool head_left = !shows(screen.at_world(img, {-0.4f, -3.75f}), sky);
    EXPECT_TRUE(head_right);
    EXPECT_TRUE(head_left);
}

TEST_F(Renderer, ArtDrawnAgainAtTheSameSizeLooksTheSameFromItsKeptCopy) {
    // Arts at sizes their textures do not have: wholly inside the picture, cut by the bars beside
    // it, and cut by the edge of the output, on a tall output and on a wide one with bars.
    struct placed {
        const char* art;
        vec2 at;
        vec2 size;
        colour tint;
    };
    const placed arts[] = {{"coin", {0.3f, 0.2f}, {0.73f, 0.71f}, {1, 1, 1, 1}},
                           {"ring_back", {-1.1f, 2.0f}, {1.07f, 2.63f}, {0.0f, 0.4f, 1.0f, 0.8f}},
                           {"character", {4.6f, -3.0f}, {1.3f, 1.3f}, {1, 1, 1, 1}},
                           {"ring_border", {0.0f, 7.9f}, {0.83f, 0.41f}, {0.0f, 1.0f, 0.0f, 1.0f}},
                           {"coin", {-1.0f, -8.1f}, {0.77f, 0.77f}, {1, 1, 1, 0.5f}}};
    for (const placed& a : arts) {
        add_sprite(a.art, a.at, a.tint, 1, a.art).size = a.size;
    }
    // On a picture whose pixels our own copy does not write (the window's and the tests' are
    // written by it), the kept copies serve.
    for (auto [w, h] : {std::pair{270, 480}, {400, 480}}) {
        offscreen out(w, h, SDL_PIXELFORMAT_ABGR8888);
        const rgba_image stretched_by_sdl = out.shoot(tw.w());
        out.shoot(tw.w());
        const rgba_image from_kept = out.shoot(tw.w());
        EXPECT_GE(out.draw().art().copies_made(), 2u) << w << "x" << h;
        EXPECT_TRUE(stretched_by_sdl.rgba == from_kept.rgba) << w << "x" << h;
    }
}

TEST_F(Renderer, UprightArtAtAnySizeCopiedByOurOwnRoutineLooksTheSameAsSDLs) {
    // Upright arts over another, at their textures' own size and stretched up and down to odd
    // sizes, plain, tinted and translucent, at fractions of a pixel, cut by the bars beside the
    // picture (either side, above and below) and by the output's edges; then grown a little each
    // picture, as a ring grows, so that every picture meets sizes not drawn before. Both kinds of
    // picture, with an outlined text.
    struct placed {
        const char* art;
        vec2 at;
        vec2 size;
        colour tint;
    };
    const placed arts[] = {{"coin", {0.31f, 0.27f}, {0.73f, 0.71f}, {1, 1, 1, 1}},
                           {"coin", {-2.0f, 3.0f}, {0.7f, 0.7f}, {1, 1, 1, 1}},
                           {"ring_back", {-1.13f, 2.07f}, {1.07f, 2.63f}, {0.0f, 0.4f, 1.0f, 0.8f}},
                           {"ring_front", {1.21f, -2.4f}, {3.1f, 7.9f}, {0.0f, 1.0f, 0.0f, 1.0f}},
                           {"ring_border", {0.0f, 7.93f}, {0.83f, 0.41f}, {0.0f, 1.0f, 0.0f, 1.0f}},
                           {"character", {4.61f, -3.0f}, {1.3f, 1.3f}, {1, 1, 1, 1}},
                           {"character", {-4.2f, 5.5f}, {0.37f, 0.33f}, {1, 1, 1, 1}},
                           {"fragment_glow", {0.5f, -5.1f}, {2.9f, 2.9f}, {1, 1, 1, 0.5f}},
                           {"coin", {-1.03f, -8.1f}, {0.77f, 0.77f}, {1, 1, 1, 0.5f}},
                           {"ring_back", {-3.9f, -6.0f}, {2.2f, 5.7f}, {1, 1, 1, 1}},
                           {"ring_front", {-4.7f, 0.5f}, {1.13f, 2.9f}, {1.0f, 0.2f, 0.6f, 1.0f}},
                           {"coin", {2.2f, -7.9f}, {0.93f, 0.93f}, {1, 1, 1, 1}}};
    add_sprite("under", {0.0f, 0.0f}, {1, 1, 1, 1}, 0, "coin").size = {2.5f, 2.5f};
    // And an outlined text over them, which our own routine blends alike.
    entity& score = tw.w().create_entity("score");
    score.set_position({0.4f, 1.1f, 0.0f});
    auto& text = score.add<text_display>();
    text.set_text("128");
    text.order = 2;
    text.tint = {1.0f, 0.9f, 0.3f, 0.9f};
    text.outline = {0.04f, 0.04f, 0.08f, 0.9f};
    std::vector<entity*> placed_arts;
    for (const placed& a : arts) {
        sprite& s = add_sprite(a.art, a.at, a.tint, 1, a.art);
        s.size = a.size;
        placed_arts.push_back(&s.self());
    }
    for (const Uint32 format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888}) {
        for (auto [w, h] : {std::pair{270, 480}, {400, 480}, {270, 700}, {271, 483}}) {
            offscreen by_sdl(w, h, format);
            by_sdl.draw().set_same_pixels_quicker(false);
            offscreen ours(w, h, format);
            for (int grown = 0; grown < 3; ++grown) {
                const float scale = 1.0f + 0.037f * static_cast<float>(grown);
                for (entity* e : placed_arts) {
                    e->set_local_scale({scale, scale, 1.0f});
                }
                EXPECT_TRUE(by_sdl.shoot(tw.w()).rgba == ours.shoot(tw.w()).rgba)
                    << SDL_GetPixelFormatName(format) << " " << w << "x" << h << " grown " << grown;
            }
        }
    }
}

TEST_F(Renderer, TurnedArtBlendedByOurOwnRoutineLooksTheSameAsSDLs) {
    // Turned and mirrored arts over others, tinted and translucent, at fractions of a pixel and
    // at angles on both sides of the level, cut by the bars beside the picture and by the
    // output's edges; drawn twice, so the second picture comes from the kept shapes.
    struct placed {
        const char* art;
        vec2 at;
        vec2 size;
        float angle;
        colour tint;
        bool flip_x;
    };
    const placed arts[] = {{"arrow", {1.83f, -4.91f}, {0.9f, 0.6f}, -150.0f, {1, 1, 1, 1}, false},
                           {"arrow", {-1.77f, 2.13f}, {0.9f, 0.6f}, 30.0f, {1.0f, 0.8f, 0.1f, 1.0f}, false},
                           {"fragment", {0.31f, 0.29f}, {0.35f, 0.35f}, 51.0f, {0.2f, 0.9f, 0.3f, 0.7f}, false},
                           {"fragment_glow", {0.6f, -0.4f}, {1.4f, 1.4f}, 357.5f, {1, 1, 1, 0.5f}, false},
                           {"coin", {4.7f, 7.8f}, {0.8f, 0.8f}, 12.0f, {1, 1, 1, 1}, false},
                           {"character", {-4.6f, -7.7f}, {1.3f, 1.3f}, -20.0f, {1, 1, 1, 1}, true},
                           {"ring_back", {0.02f, 0.0f}, {1.0f, 2.6f}, 0.5f, {0.0f, 0.4f, 1.0f, 0.8f}, false},
                           {"arrow", {-1.0f, 5.0f}, {0.9f, 0.6f}, 180.0f, {1, 1, 1, 1}, false},
                           {"square", {2.5f, 3.5f}, {1.5f, 1.5f}, 45.0f, {0.9f, 0.2f, 0.2f, 1.0f}, false},
                           {"square", {-2.5f, -3.5f}, {1.1f, 0.7f}, -45.0f, {0.2f, 0.2f, 0.9f, 0.9f}, false},
                           {"square", {3.0f, -1.5f}, {0.9f, 0.9f}, 135.0f, {1, 1, 1, 1}, false}};
    add_sprite("under", {0.0f, 0.0f}, {1, 1, 1, 1}, 0, "coin").size = {2.5f, 2.5f};
    for (const placed& a : arts) {
        sprite& s = add_sprite(a.art, a.at, a.tint, 1, a.art);
        s.size = a.size;
        s.flip_x = a.flip_x;
        s.self().set_local_angles({0.0f, 0.0f, a.angle});
    }
    for (auto [w, h] : {std::pair{270, 480}, {400, 480}, {271, 483}}) {
        offscreen out(w, h);
        out.draw().set_same_pixels_quicker(false);
        const rgba_image by_sdl = out.shoot(tw.w());
        out.draw().set_same_pixels_quicker(true);
        const rgba_image ours = out.shoot(tw.w());
        const rgba_image kept = out.shoot(tw.w());
        EXPECT_TRUE(by_sdl.rgba == ours.rgba) << w << "x" << h;
        EXPECT_TRUE(by_sdl.rgba == kept.rgba) << w << "x" << h;
    }
}

TEST_F(Renderer, MirroredArtCopiedFromItsKeptCopyLooksTheSameAsSDLs) {
    // Upright arts mirrored either way or both, by their flags or by a negative scale, at their
    // textures' own size and at odd sizes, tinted and translucent, at fractions of a pixel, over
    // another art, cut by the bars beside the picture and by the output's edges. SDL draws those
    // mirrored one way as two triangles, which our routine blends, and copies those mirrored
    // both ways flipped, which come from kept flipped copies.
    struct placed {
        const char* art;
        vec2 at;
        vec2 size;
        colour tint;
        bool flip_x;
        bool flip_y;
        vec2 scale;
    };
    const placed arts[] = {{"character", {1.77f, -3.03f}, {1.3f, 1.3f}, {1, 1, 1, 1}, true, false, {1, 1}},
                           {"character", {-0.41f, 0.37f}, {1.37f, 1.21f}, {1, 1, 1, 0.6f}, true, false, {1, 1}},
                           {"arrow", {0.93f, 2.11f}, {0.9f, 0.6f}, {1.0f, 0.8f, 0.1f, 1.0f}, false, true, {1, 1}},
                           {"coin", {-1.3f, -1.7f}, {0.71f, 0.83f}, {0.2f, 0.9f, 0.3f, 0.7f}, true, true, {1, 1}},
                           {"arrow", {-2.2f, 4.4f}, {0.9f, 0.6f}, {1, 1, 1, 1}, false, false, {-1.3f, 1}},
                           {"character", {4.75f, 1.0f}, {1.3f, 1.3f}, {1, 1, 1, 1}, true, false, {1, 1}},
                           {"ring_back", {-1.0f, 7.85f}, {1.07f, 2.63f}, {0.0f, 0.4f, 1.0f, 0.8f}, true, false, {1, 1}},
                           {"character", {-4.7f, -7.8f}, {1.3f, 1.3f}, {1, 1, 1, 1}, false, false, {1, -1}},
                           {"character", {2.9f, 6.1f}, {1.23f, 1.41f}, {0.9f, 0.5f, 1.0f, 0.8f}, true, false, {1, -1}},
                           {"arrow", {2.3f, -6.2f}, {0.9f, 0.5f}, {1, 1, 1, 1}, true, true, {1, 1}}};
    const std::size_t flipped_both_ways = 3;
    add_sprite("under", {0.0f, 0.0f}, {1, 1, 1, 1}, 0, "coin").size = {2.5f, 2.5f};
    for (const placed& a : arts) {
        sprite& s = add_sprite(a.art, a.at, a.tint, 1, a.art);
        s.size = a.size;
        s.flip_x = a.flip_x;
        s.flip_y = a.flip_y;
        s.self().set_local_scale({a.scale.x, a.scale.y, 1.0f});
    }
    for (auto [w, h] : {std::pair{270, 480}, {400, 480}, {271, 483}}) {
        offscreen out(w, h);
        out.draw().set_same_pixels_quicker(false);
        const rgba_image by_sdl = out.shoot(tw.w());
        out.draw().set_same_pixels_quicker(true);
        const rgba_image noted = out.shoot(tw.w());
        const std::size_t before = out.draw().art().copies_made();
        const rgba_image made = out.shoot(tw.w());
        const rgba_image kept = out.shoot(tw.w());
        EXPECT_GE(out.draw().art().copies_made(), before + flipped_both_ways) << w << "x" << h;
        EXPECT_TRUE(by_sdl.rgba == noted.rgba) << w << "x" << h;
        EXPECT_TRUE(by_sdl.rgba == made.rgba) << w << "x" << h;
        EXPECT_TRUE(by_sdl.rgba == kept.rgba) << w << "x" << h;
    }
}

TEST_F(Renderer, BackgroundAndBarsFilledByOurOwnRoutineLookTheSameAsSDLs) {
    // A sprite drawn in one picture and moved for the next: any pixel the fill leaves out keeps
    // the old picture's. Outputs filled by the picture, with bars beside it and above and below.
    cam->background = {0.98f, 0.42f, 0.35f, 0.4f};
    sprite& s = add_sprite("box", {-4.0f, 7.0f}, {0.1f, 0.8f, 0.2f, 1.0f});
    s.size = {3.0f, 3.0f};
    for (auto [w, h] : {std::pair{270, 480}, {600, 480}, {270, 700}, {271, 483}}) {
        rgba_image pictures[2][2];
        for (const bool quicker : {false, true}) {
            offscreen out(w, h);
            out.draw().set_same_pixels_quicker(quicker);
            s.self().set_position({-4.0f, 7.0f, 0.0f});
            pictures[quicker][0] = out.shoot(tw.w());
            s.self().set_position({4.0f, -7.0f, 0.0f});
            pictures[quicker][1] = out.shoot(tw.w());
        }
        EXPECT_TRUE(pictures[0][0].rgba == pictures[1][0].rgba) << w << "x" << h;
        EXPECT_TRUE(pictures[0][1].rgba == pictures[1][1].rgba) << w << "x" << h;
        EXPECT_FALSE(pictures[1][0].rgba == pictures[1][1].rgba) << w << "x" << h;
    }
}

TEST_F(Renderer, ABackgroundFilledAheadOfThePictureLooksTheSameAsOneFilledInIt) {
    // Filled ahead between two pictures, as the thread that shows the first does: the same
    // colour, a colour the next picture no longer has, and bars beside it (nothing filled ahead).
    sprite& s = add_sprite("box", {-4.0f, 7.0f}, {0.1f, 0.8f, 0.2f, 1.0f});
    s.size = {3.0f, 3.0f};
    const struct {
        int w;
        int h;
        colour next;
    } cases[] = {{270, 480, sky}, {270, 480, {0.9f, 0.3f, 0.1f, 1.0f}}, {600, 480, sky}};
    for (const auto& k : cases) {
        rgba_image pictures[2];
        for (const bool ahead : {false, true}) {
            offscreen out(k.w, k.h);
            cam->background = sky;
            s.self().set_position({-4.0f, 7.0f, 0.0f});
            out.shoot(tw.w());
            const std::function<void()> fill = out.draw().background_ahead();
            EXPECT_EQ(static_cast<bool>(fill), k.w * 16 == k.h * 9) << k.w << "x" << k.h;
            cam->background = k.next;
            s.self().set_position({4.0f, -7.0f, 0.0f});
            if (ahead && fill) {
                fill();
            }
            pictures[ahead] = out.shoot(tw.w());
        }
        EXPECT_TRUE(pictures[0].rgba == pictures[1].rgba) << k.w << "x" << k.h;
    }
}

TEST_F(Renderer, TheTopLayerAndBlendedFillsByOurOwnRoutineLookTheSameAsSDLs) {
    // The top layer's strips above and below (one's title shrunk to fit), a dimmed card with its
    // close control, the pause's cover, and a translucent sprite without art (and one whose art
    // is unknown, drawn magenta), over an art, on outputs with and without bars, both kinds of
    // picture: their fills and their lines of text.
    add_sprite("under", {0.3f, 0.2f}, {1, 1, 1, 1}, 0, "coin").size = {2.5f, 2.5f};
    add_sprite("plain", {-1.37f, 3.11f}, {0.9f, 0.3f, 0.2f, 0.6f}, 1, "").size = {2.31f, 0.73f};
    add_sprite("thin", {4.5f, -2.0f}, {0.1f, 0.3f, 0.9f, 1.0f}, 1, "").size = {0.01f, 3.0f};
    add_sprite("typo", {-4.6f, -7.5f}, {1, 1, 1, 0.7f}, 1, "no_such_art").size = {1.3f, 1.3f};
    top_layer_card top;
    top.place = card_place::top_strip;
    top.text = "Try this game";
    top_layer_card bottom = top;
    bottom.place = card_place::bottom_strip;
    bottom.text = "A title far too long for the strip, shrunk to fit it";
    top_layer_card card;
    card.art = "advert_card";
    card.text = "Try this game";
    card.closable = true;
    top_layer_card cover;
    cover.place = card_place::whole;
    cover.text = "Paused";
    cover.detail = "3";
    cover.hint = "Tap to resume";
    const std::vector<std::vector<top_layer_card>> layers = {{top, bottom}, {card}, {cover}};
    for (const Uint32 format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_XRGB8888}) {
        for (auto [w, h] : {std::pair{270, 480}, {400, 480}, {270, 700}}) {
            offscreen by_sdl(w, h, format);
            by_sdl.draw().set_same_pixels_quicker(false);
            offscreen ours(w, h, format);
            for (std::size_t i = 0; i < layers.size(); ++i) {
                EXPECT_TRUE(by_sdl.shoot(tw.w(), layers[i]).rgba == ours.shoot(tw.w(), layers[i]).rgba)
                    << SDL_GetPixelFormatName(format) << " " << w << "x" << h << " layer " << i;
            }
        }
    }
}

TEST_F(Renderer, AnAnimatorsChosenArtReplacesTheSpritesOwn) {
    auto& s = add_sprite("fragment", {0.0f, 0.0f}, {1, 1, 1, 1});
    s.size = {3.0f, 3.0f};
    auto& anim = s.self().add<animator>();
    anim.rules = {{"nomal", 1, "coin"}};
    // The square fills its corner; the coin, a disc, leaves it clear.
    const vec2 corner{1.4f, 1.4f};
    auto img = screen.shoot(tw.w());
    EXPECT_TRUE(shows(screen.at_world(img, corner), {1, 1, 1, 1}));
    anim.set_bool("nomal", true);
    img = screen.shoot(tw.w());
    EXPECT_TRUE(shows(screen.at_world(img, corner), sky)) << describe(screen.at_world(img, corner));
    EXPECT_FALSE(shows(screen.at_world(img, {0.0f, 0.0f}), sky));
}

TEST_F(Renderer, DrawsAnUnknownArtMagentaRatherThanNothing) {
    add_sprite("typo", {0.0f, 0.0f}, {1, 1, 1, 1}, 0, "no_such_art");
    auto img = screen.shoot(tw.w());
    EXPECT_TRUE(shows(screen.at_world(img, {0.0f, 0.0f}), {1, 0, 1, 1}));
}

TEST_F(Renderer, DrawsALineAlongItsPolylineFadingToItsEndColour) {
    entity& e = tw.w().create_entity("trail");
    auto& line = e.add<line_display>();
    line.set_world_space(true);
    line.width = 0.5f;
    line.tint = {1, 1, 0, 1};
    line.end_tint = {1, 0, 0, 1};
    const vec3 path[] = {{-3, -5, 0}, {3, -5, 0}, {3, 5, 0}};
    line.set_vertex_count(3);
    line.set_vertices(path, 3);
    auto img = screen.shoot(tw.w());
    // Along both legs the line covers the path; beside it the background shows.
    for (vec2 on : {vec2{-2.0f, -5.0f}, vec2{0.0f, -5.0f}, vec2{3.0f, -1.0f}, vec2{3.0f, 4.0f}}) {
        EXPECT_FALSE(shows(screen.at_world(img, on), sky)) << on.x << "," << on.y;
    }
    for (vec2 off : {vec2{0.0f, -4.0f}, vec2{2.0f, 0.0f}, vec2{-3.0f, 0.0f}}) {
        EXPECT_TRUE(shows(screen.at_world(img, off), sky)) << off.x << "," << off.y;
    }
    // Yellow at the head, turning red towards the far end.
    const auto head = screen.at_world(img, {-2.8f, -5.0f});
    const auto tail = screen.at_world(img, {3.0f, 4.8f});
    EXPECT_GT(head.g, 200);
    EXPECT_LT(tail.g, 40);
    EXPECT_GT(tail.r, 200);

    // Vertices set anew reach the next picture.
    const vec3 moved[] = {{-3, 6, 0}, {3, 6, 0}, {3, 6, 0}};
    line.set_vertices(moved, 3);
    img = screen.shoot(tw.w());
    EXPECT_TRUE(shows(screen.at_world(img, {0.0f, -5.0f}), sky));
    EXPECT_FALSE(shows(screen.at_world(img, {0.0f, 6.0f}), sky));
}

TEST_F(Renderer, LinesBlendedByOurOwnRoutineLookTheSameAsSDLs) {
    // Trails straight and bent, turning back over themselves, thin and thick, fading out or in
    // one colour, leaving the picture through its edges and the bars beside it, over art; two in
    // a single colour straight across, which SDL fills as rectangles instead, and one drawn in its
    // entity's own turned and scaled space. Pictures with and without an alpha of their own.
    struct trail {
        std::vector<vec3> path;
        float width;
        colour tint;
        colour end_tint;
        bool world_space = true;
    };
    const colour game_tint{0.55f, 0.9f, 1.0f, 0.8f};
    const colour game_end{0.55f, 0.9f, 1.0f, 0.0f};
    const trail trails[] = {
        {{{-3.9f, -6.1f, 0}, {-3.9f, -5.0f, 0}, {-2.7f, -3.3f, 0}, {-1.1f, -2.9f, 0}, {0.4f, -3.6f, 0}},
         0.3f,
         game_tint,
         game_end},
        {{{0.2f, 0.1f, 0}, {1.9f, 1.3f, 0}, {0.3f, 2.2f, 0}, {2.1f, 3.4f, 0}, {0.1f, 4.1f, 0}},
         0.45f,
         {1.0f, 0.2f, 0.1f, 1.0f},
         {0.1f, 0.3f, 1.0f, 0.5f}},
        {{{-2.0f, 0.0f, 0},
          {-0.5f, 1.0f, 0},
          {-0.8f, 2.5f, 0},
          {-2.3f, 2.2f, 0},
          {-2.1f, 0.4f, 0},
          {-0.2f, -1.3f, 0},
          {-1.3f, -0.2f, 0}},
         0.6f,
         game_tint,
         game_end},
        {{{3.0f, -7.0f, 0}, {3.4f, -2.0f, 0}, {2.6f, 1.0f, 0}}, 0.01f, {1, 1, 1, 1}, {1, 1, 0, 0.3f}},
        {{{-1.5f, 5.0f, 0}, {1.2f, 6.4f, 0}, {-0.7f, 8.9f, 0}},
         2.0f,
         {0.2f, 0.9f, 0.3f, 0.7f},
         {0.9f, 0.9f, 0.9f, 0.9f}},
        {{{4.2f, -1.0f, 0}, {5.6f, 0.3f, 0}, {4.1f, 1.7f, 0}, {6.5f, 2.0f, 0}}, 0.5f, game_tint, game_end},
        {{{-4.8f, 6.0f, 0}, {-5.9f, 7.2f, 0}, {-4.4f, 9.5f, 0}}, 0.4f, {1, 0.5f, 0, 1}, {1, 0.5f, 0, 0.2f}},
        {{{-3.0f, -7.5f, 0}, {-1.0f, -7.5f, 0}, {2.0f, -7.5f, 0}}, 0.3f, game_tint, game_tint},
        {{{6.0f, 7.0f, 0}, {1.0f, 7.0f, 0}}, 0.5f, {1, 1, 1, 0.6f}, {1, 1, 1, 0.6f}},
        {{{1.0f, -1.0f, 0}, {1.8f, -0.6f, 0}, {2.4f, 0.5f, 0}}, 0.25f, game_tint, game_end, false},
    };
    add_sprite("under", {-1.0f, 1.0f}, {1, 1, 1, 1}, 0, "coin").size = {2.5f, 2.5f};
    for (const trail& t : trails) {
        entity& e = tw.w().create_entity("trail");
        auto& line = e.add<line_display>();
        line.set_world_space(t.world_space);
        line.width = t.width;
        line.tint = t.tint;
        line.end_tint = t.end_tint;
        line.order = 1;
        line.set_vertex_count(t.path.size());
        line.set_vertices(t.path.data(), t.path.size());
        if (!t.world_space) {
            e.set_position({0.5f, -0.2f, 0.0f});
            e.set_local_angles({0.0f, 0.0f, 33.0f});
            e.set_local_scale({1.3f, 0.8f, 1.0f});
        }
    }
    struct output {
        int w;
        int h;
        Uint32 format;
    };
    for (const output o : {output{270, 480, SDL_PIXELFORMAT_ARGB8888}, output{400, 480, SDL_PIXELFORMAT_ARGB8888},
                           output{271, 483, SDL_PIXELFORMAT_ARGB8888}, output{271, 483, SDL_PIXELFORMAT_XRGB8888}}) {
        offscreen out(o.w, o.h, o.format);
        out.draw().set_same_pixels_quicker(false);
        const rgba_image by_sdl = out.shoot(tw.w());
        out.draw().set_same_pixels_quicker(true);
        const rgba_image ours = out.shoot(tw.w());
        ASSERT_EQ(by_sdl.rgba.size(), ours.rgba.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < ours.rgba.size(); i += 4) {
            differing += std::equal(&ours.rgba[i], &ours.rgba[i] + 4, &by_sdl.rgba[i]) ? 0 : 1;
        }
        EXPECT_EQ(differing, 0u) << o.w << "x" << o.h << " format " << SDL_GetPixelFormatName(o.format);
    }
}

// Counts the pixels of the picture that differ from the background.
int inked(const rgba_image& img, colour background) {
    int n = 0;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            n += shows(img.at(x, y), background, 8) ? 0 : 1;
        }
    }
    return n;
}

TEST_F(Renderer, TextsTrimmedToTheirInkLookTheSameAsWholeOnes) {
    // Over art and beside each other, outlined and plain, translucent, aligned each way, at
    // fractions of a pixel, cut by the bars beside the picture and by the output's edges. Copies
    // in a tint or translucent are blended by our own routine, white opaque ones by SDL.
    struct placed {
        const char* text;
        vec2 at;
        float size;
        text_align align;
        colour outline;
        colour tint;
    };
    const placed texts[] = {
        {"128", {0.13f, 0.37f}, 1.4f, text_align::centre, {0.1f, 0.1f, 0.2f, 1.0f}, {1, 1, 1, 1}},
        {"Best : 240", {-4.71f, 7.55f}, 0.7f, text_align::left, {0, 0, 0, 0}, {1.0f, 0.9f, 0.2f, 0.8f}},
        {"Tap to leap", {5.2f, -3.33f}, 0.9f, text_align::right, {0.0f, 0.0f, 0.0f, 0.6f}, {1, 1, 1, 1}},
        {"gyp", {-0.47f, -8.2f}, 1.1f, text_align::centre, {1, 1, 1, 1}, {0.2f, 0.2f, 0.9f, 1.0f}},
        {"PLAY\nAGAIN", {0.0f, 3.0f}, 0.8f, text_align::centre, {0, 0, 0, 1}, {1, 1, 1, 1}},
        {" ", {0.0f, -2.0f}, 1.0f, text_align::centre, {0, 0, 0, 1}, {1, 1, 1, 1}},
        {"x2", {-2.4f, -5.1f}, 1.2f, text_align::centre, {0.1f, 0.1f, 0.2f, 0.9f}, {1.0f, 0.8f, 0.3f, 0.9f}},
    };
    add_sprite("coin", {0.2f, 0.4f}, {1, 1, 1, 1}, 0, "coin").size = {1.7f, 1.7f};
    add_sprite("ring", {4.6f, -3.3f}, {0.0f, 0.4f, 1.0f, 0.8f}, 0, "ring_back").size = {1.0f, 2.6f};
    for (const placed& p : texts) {
        entity& e = tw.w().create_entity(p.text);
        e.set_position({p.at.x, p.at.y, 0.0f});
        auto& t = e.add<text_display>();
        t.set_text(p.text);
        t.size = p.size;
        t.align = p.align;
        t.outline = p.outline;
        t.tint = p.tint;
        t.order = 1;
    }
    for (auto [w, h] : {std::pair{270, 480}, {400, 480}, {271, 479}}) {
        offscreen out(w, h);
        out.draw().set_same_pixels_quicker(false);
        const rgba_image whole = out.shoot(tw.w());
        out.draw().set_same_pixels_quicker(true);
        const rgba_image trimmed = out.shoot(tw.w());
        EXPECT_GT(inked(whole, sky), 0) << w << "x" << h;
        EXPECT_TRUE(whole.rgba == trimmed.rgba) << w << "x" << h;
    }
}

TEST_F(Renderer, DrawsTextsAndRendersThemAgainOnlyWhenTheirContentChanges) {
    entity& e = tw.w().create_entity("score");
    e.set_position({0.0f, 4.0f, 0.0f});
    auto& text = e.add<text_display>();
    text.size = 1.0f;
    text.tint = {1, 1, 1, 1};
    EXPECT_EQ(inked(screen.shoot(tw.w()), sky), 0);

    text.set_text("1");
    const auto one = screen.shoot(tw.w());
    const int ink_one = inked(one, sky);
    EXPECT_GT(ink_one, 20);
    // The text stands where its entity is, and only there.
    EXPECT_TRUE(shows(screen.at_world(one, {0.0f, -4.0f}), sky));

    const std::size_t renders = screen.draw().texts().renders();
    for (int i = 0; i < 5; ++i) {
        text.set_text("1");
        screen.shoot(tw.w());
    }
    EXPECT_EQ(screen.draw().texts().renders(), renders);

    text.set_text("188");
    const int ink_more = inked(screen.shoot(tw.w()), sky);
    EXPECT_GT(ink_more, ink_one * 2);
    EXPECT_EQ(screen.draw().texts().renders(), renders + 1);

    // The colour is applied as it is drawn, without rendering again.
    text.tint = {1, 0, 0, 1};
    const auto red = screen.shoot(tw.w());
    EXPECT_EQ(screen.draw().texts().renders(), renders + 1);
    int reds = 0;
    for (std::size_t i = 0; i < red.rgba.size(); i += 4) {
        reds += red.rgba[i] > 200 && red.rgba[i + 1] < 60 && red.rgba[i + 2] < 60 ? 1 : 0;
    }
    EXPECT_GT(reds, 20);
}

TEST_F(Renderer, AlignsTextsOnTheirEntity) {
    entity& e = tw.w().create_entity("best");
    auto& text = e.add<text_display>();
    text.set_text("Best : 37");
    text.tint = {1, 1, 1, 1};
    auto ink_left_of_anchor = [&](text_align a) {
        text.align = a;
        const auto img = screen.shoot(tw.w());
        const vec2 anchor = screen.draw().last_view().to_pixels({0.0f, 0.0f});
        int left = 0;
        int right = 0;
        for (int y = 0; y < img.height; ++y) {
            for (int x = 0; x < img.width; ++x) {
                if (!shows(img.at(x, y), sky, 8)) {
                    (static_cast<float>(x) < anchor.x ? left : right) += 1;
                }
            }
        }
        return std::pair{left, right};
    };
    const auto [ll, lr] = ink_left_of_anchor(text_align::left);
    const auto [rl, rr] = ink_left_of_anchor(text_align::right);
    const auto [cl, cr] = ink_left_of_anchor(text_align::centre);
    EXPECT_EQ(ll, 0);
    EXPECT_GT(lr, 0);
    EXPECT_EQ(rr, 0);
    EXPECT_GT(rl, 0);
    EXPECT_GT(cl, 0);
    EXPECT_GT(cr, 0);
}

TEST_F(Renderer, DrawsOverlayCardsAboveEverythingWithTheirCloseControl) {
    add_sprite("hud", {0.0f, 0.0f}, {0, 1, 0, 1}, 1000);
    top_layer_card card;
    card.art = "advert_card";
    card.text = "Try this game";
    auto img = screen.shoot(tw.w(), {card});
    EXPECT_FALSE(shows(screen.at_world(img, {0.0f, 0.0f}), {0, 1, 0, 1}));
    EXPECT_FALSE(screen.draw().close_control().has_value());

    card.closable = true;
    img = screen.shoot(tw.w(), {card});
    const auto close = screen.draw().close_control();
    ASSERT_TRUE(close.has_value());
    const auto& v = screen.draw().last_view();
    EXPECT_TRUE(v.area.contains(close->x, close->y));
    EXPECT_GT(close->x, v.area.x + v.area.w * 0.5f);
    EXPECT_LT(close->y, v.area.y + v.area.h * 0.5f);
    // Nothing of the card stays once it is gone.
    img = screen.shoot(tw.w());
    EXPECT_TRUE(shows(screen.at_world(img, {0.0f, 0.0f}), {0, 1, 0, 1}));
    EXPECT_FALSE(screen.draw().close_control().has_value());
}

// The pause cover's heading and count stand on a band of their own: a bright text of the game
// beneath them (the menu's best score under the count) does not read through.
TEST_F(Renderer, ThePauseCoversLinesHideTheGameTextsBeneathThem) {
    entity& e = tw.w().create_entity("best");
    e.set_position({0.0f, -0.5f, 0.0f});
    auto& text = e.add<text_display>();
    text.size = 1.2f;
    text.tint = {0, 1, 0, 1};
    text.set_text("Best : 888");
    top_layer_card cover;
    cover.place = card_place::whole;
    cover.text = "Paused";
    cover.detail = "3";
    const auto img = screen.shoot(tw.w(), {cover});
    int green = 0;
    for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
        green += img.rgba[i + 1] > 40 && img.rgba[i + 1] > 2 * img.rgba[i] + 20 ? 1 : 0;
    }
    EXPECT_EQ(green, 0);
}

} // namespace
} // namespace wj::testing
