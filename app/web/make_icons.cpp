// walljump-icons: draws the home-screen icons of the browser's page from the game's own art at
// build time: the character on the menu's night colour, 192 and 512 pixels, and a maskable one
// whose character keeps inside the circle every launcher's mask leaves.
//
//   walljump-icons ART_FILE OUT_DIR

#include "engine/display/art_raster.hpp"
#include "engine/display/art_reader.hpp"
#include "engine/display/image.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

namespace {

// The menu camera's background, (0.06, 0.06, 0.1).
constexpr std::uint8_t backdrop[3] = {15, 15, 26};

// `art` centred on a square of `side` pixels, its larger dimension `share` of the side.
wj::rgba_image icon(const wj::art_definition& art, int side, float share) {
    const float ppu = static_cast<float>(side) * share / std::max(art.size.x, art.size.y);
    const wj::art_pixels px = wj::rasterise(art, ppu, nullptr);
    wj::rgba_image out;
    out.width = side;
    out.height = side;
    out.rgba.resize(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4);
    const int x0 = (side - px.width) / 2;
    const int y0 = (side - px.height) / 2;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            std::uint32_t argb = 0;
            if (x >= x0 && y >= y0 && x - x0 < px.width && y - y0 < px.height) {
                argb = px.argb[static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(px.width) +
                               static_cast<std::size_t>(x - x0)];
            }
            const unsigned a = argb >> 24;
            const unsigned art_rgb[3] = {(argb >> 16) & 0xffu, (argb >> 8) & 0xffu, argb & 0xffu};
            std::uint8_t* p =
                &out.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(side) + static_cast<std::size_t>(x)) *
                          4];
            for (int c = 0; c < 3; ++c) {
                p[c] = static_cast<std::uint8_t>((art_rgb[c] * a + backdrop[c] * (255u - a) + 127u) / 255u);
            }
            p[3] = 255;
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: walljump-icons ART_FILE OUT_DIR\n");
        return 2;
    }
    try {
        const std::string out = argv[2];
        for (const auto& art : wj::read_art_file(argv[1])) {
            if (art.name != "character") {
                continue;
            }
            wj::write_png(out + "/icon-192.png", icon(art, 192, 0.8f));
            wj::write_png(out + "/icon-512.png", icon(art, 512, 0.8f));
            // The mask keeps at least the central circle of 80% of the side.
            wj::write_png(out + "/icon-maskable-512.png", icon(art, 512, 0.55f));
            return 0;
        }
        std::fprintf(stderr, "walljump-icons: %s has no art \"character\"\n", argv[1]);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "walljump-icons: %s\n", e.what());
        return 1;
    }
}
