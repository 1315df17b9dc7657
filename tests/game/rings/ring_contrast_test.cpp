// The rings must read on every background the play shows: the light edge each ring entity draws
// untinted keeps a contrast of 3:1 or better against the play scene's background and every
// level colour it fades through, whatever phase of the green-to-blue cycle the tint is in.

#include "tests/support/paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace wj {
namespace {

using nlohmann::json;

struct rgb {
    double r, g, b;
};

std::string assets() {
    return wj::testing::assets_dir();
}

json read(const std::string& file) {
    std::ifstream in(assets() + "/" + file);
    EXPECT_TRUE(in) << file;
    return json::parse(in);
}

rgb from_array(const json& a) {
    return {a[0].get<double>(), a[1].get<double>(), a[2].get<double>()};
}

rgb from_hex(const std::string& hex) {
    auto byte = [&](std::size_t at) { return std::stoi(hex.substr(at, 2), nullptr, 16) / 255.0; };
    return {byte(1), byte(3), byte(5)};
}

// Relative luminance of an sRGB colour, and the contrast ratio of two colours.
double luminance(rgb c) {
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}
double contrast(rgb a, rgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every background the play scene shows: its camera's own, then the fades from one level
// colour to the next, sampled along the way.
std::vector<rgb> play_backgrounds() {
    std::vector<rgb> stops;
    const json scene = read("scenes/walljump.json");
    for (const auto& e : scene["entities"]) {
        for (const auto& c : e["components"]) {
            if (c["type"] == "camera") {
                stops.push_back(from_array(c["background"]));
            }
        }
    }
    const json line = read("templates/newlevelline.json");
    for (const auto& e : line["entities"]) {
        for (const auto& c : e["components"]) {
            if (c["type"] == "detectcollision") {
                // In the order the levels bring them: 1 to 4 take colours 2 to 5, level 5 colour 1.
                for (const char* k : {"color2", "color3", "color4", "color5", "color1"}) {
                    stops.push_back(from_array(c[k]));
                }
            }
        }
    }
    EXPECT_EQ(stops.size(), 6u);
    std::vector<rgb> out;
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        for (int s = 0; s <= 10; ++s) {
            const double t = s / 10.0;
            const rgb a = stops[i];
            const rgb b = stops[i + 1];
            out.push_back({a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t});
        }
    }
    return out;
}

TEST(RingContrast, EveryRingEntityKeepsALightEdgeAtThreeToOneOnEveryBackground) {
    const json art = read("art/sprites.json")["art"];
    const auto backgrounds = play_backgrounds();
    int sprites = 0;
    for (const char* file : {"ringpair1_top", "ringpair1_back", "ringpair2_top", "ringpair2_back"}) {
        const json ring = read(std::string("templates/") + file + ".json");
        for (const auto& e : ring["entities"]) {
            for (const auto& c : e["components"]) {
                if (c["type"] != "sprite") {
                    continue;
                }
                ++sprites;
                const std::string where = std::string(file) + " / " + e["name"].get<std::string>();
                ASSERT_TRUE(c.contains("untinted_art")) << where << ": the tint alone falls below 3:1 in blue";
                const std::string edge = c["untinted_art"];
                ASSERT_TRUE(art.contains(edge)) << where << ": " << edge;
                for (const auto& shape : art[edge]["shapes"]) {
                    const rgb colour = from_hex(shape["colour"]);
                    double worst = 100.0;
                    for (const rgb& bg : backgrounds) {
                        worst = std::min(worst, contrast(colour, bg));
                    }
                    EXPECT_GE(worst, 3.0) << where << ": " << edge;
                }
            }
        }
    }
    EXPECT_GT(sprites, 0);
}

// What made the edge necessary: the cycle's blue, on the tinted white of the art, cannot reach
// 3:1 on the play's dark backgrounds (blue's own luminance is too low for that on any of them).
TEST(RingContrast, TheCyclesBlueAloneFallsShortOnTheDarkBackgrounds) {
    double best = 0.0;
    for (const rgb& bg : play_backgrounds()) {
        best = std::max(best, contrast({0.0, 0.0, 1.0}, bg));
    }
    EXPECT_LT(best, 3.0);
}

} // namespace
} // namespace wj
