// `walljump --screenshot FILE --frames N` as a player would run it: a real window, the PNG read
// back and checked pixel by pixel.

#include "engine/display/image.hpp"
#include "game/platform/math.hpp"
#include "tests/support/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Starts the built game through the shell with a small asset folder of its own, then judges it by
// its exit status, its error output and the PNG it writes. The fixture builds that folder, linking
// the real art and copying the real tuning beside a one-scene build list, and removes it
// afterwards. run() launches the game and hands back what it printed to stderr. One test samples
// the picture at points worked out from the scene's coordinates; the other checks that incomplete
// arguments are refused.
std::string binary() {
    return wj::testing::game_binary();
}

std::string real_assets() {
    return wj::testing::assets_dir();
}

class Screenshot : public ::testing::Test {
protected:
    Screenshot() : dir(wj::testing::scratch_path("shot")) {
        // Leftovers of an interrupted run must go first: making the link and copying the file both
        // throw when their target exists.
        fs::remove_all(dir);
        fs::create_directories(dir / "assets" / "scenes");
        // The target is made absolute because a relative link would be resolved from the link's
        // own folder.
        fs::create_directory_symlink(fs::absolute(real_assets()) / "art", dir / "assets" / "art");
        fs::copy_file(fs::path(real_assets()) / "tuning.json", dir / "assets" / "tuning.json");
        std::ofstream(dir / "assets" / "scenes" / "build.json") << R"(["shot"])";
        // A camera, a red box at (2, 3) over a green one, and a score text.
        std::ofstream(dir / "assets" / "scenes" / "shot.json") << R"({"scene": "shot", "entities": [
            {"name": "Main Camera", "position": [0, 0, -10],
             "components": [{"type": "camera", "main": true, "half_height": 8, "background": [0.2, 0.4, 0.8, 1]}]},
            {"name": "over", "position": [2, 3, 0],
             "components": [{"type": "sprite", "art": "square", "tint": [0.9, 0.1, 0.1, 1], "order": 2}]},
            {"name": "under", "position": [2.5, 3, 0],
             "components": [{"type": "sprite", "art": "square", "tint": [0.1, 0.9, 0.1, 1], "order": 1}]},
            {"name": "score", "position": [0, -5, 0],
             "components": [{"type": "text", "content": "42", "size": 1.5, "tint": [1, 1, 1, 1]}]}
        ]})";
    }
    ~Screenshot() override { fs::remove_all(dir); }

    /// Runs the game in a window; returns its exit code, and its error output in `err`.
    int run(const std::string& args, std::string& err) {
        const fs::path log = dir / "stderr.txt";
        const std::string cmd = "SDL_RENDER_DRIVER=software " + binary() + " --quiet --assets " +
                                (dir / "assets").string() + " --data-dir " + (dir / "data").string() + " " + args +
                                " 2>" + log.string();
        // On POSIX this is a wait status, where exit code 1 reads as 256, so callers compare it
        // only with zero.
        const int rc = std::system(cmd.c_str());
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        err = s.str();
        return rc;
    }

    fs::path dir;
};

// Three steps of slack per channel absorb rounding: a tint of 0.9 is 229.5 of 255.
bool near(wj::rgba_image::pixel p, int r, int g, int b) {
    return std::abs(p.r - r) <= 3 && std::abs(p.g - g) <= 3 && std::abs(p.b - b) <= 3;
}

TEST_F(Screenshot, ShowsTheCameraColourTheSpritesByOrderAndTheText) {
    const fs::path png = dir / "shot.png";
    std::string err;
    const int rc = run("--scene shot --frames 3 --screenshot " + png.string(), err);
    // Only a failure that names the missing window skips; other failures reach the assertion
    // below.
    if (rc != 0 && err.find("no window") != std::string::npos) {
        GTEST_SKIP() << "no video driver: " << err;
    }
    ASSERT_EQ(rc, 0) << err;
    const wj::rgba_image img = wj::read_png(png.string());
    ASSERT_EQ(img.width, 540);
    ASSERT_EQ(img.height, 960);
    // 60 pixels a world unit, the camera at the centre.
    auto at = [&](float x, float y) {
        // Rows count downwards, so y is subtracted: world (2, 3) is pixel (390, 300).
        return img.at(270 + static_cast<int>(x * 60.0f), 480 - static_cast<int>(y * 60.0f));
    };
    for (auto [x, y] : {std::pair{1, 1}, {538, 1}, {1, 958}, {538, 958}}) {
        EXPECT_TRUE(near(img.at(x, y), 51, 102, 204)) << x << "," << y;
    }
    EXPECT_TRUE(near(at(2.0f, 3.0f), 230, 26, 26));
    // Where the boxes overlap the higher order shows; beyond it the lower one.
    EXPECT_TRUE(near(at(2.4f, 3.0f), 230, 26, 26));
    EXPECT_TRUE(near(at(2.9f, 3.0f), 26, 230, 26));
    int white = 0;
    // The text sits at y = -5, row 780; 45 rows either way cover its 1.5 units.
    for (int y = 480 + 5 * 60 - 45; y < 480 + 5 * 60 + 45; ++y) {
        for (int x = 200; x < 340; ++x) {
            white += near(img.at(x, y), 255, 255, 255) ? 1 : 0;
        }
    }
    EXPECT_GT(white, 200) << "the score text is missing";
}

TEST_F(Screenshot, IsRefusedWithoutAFrameCount) {
    std::string err;
    EXPECT_NE(run("--scene shot --screenshot " + (dir / "x.png").string(), err), 0);
    EXPECT_NE(err.find("--screenshot needs --frames"), std::string::npos) << err;
}

} // namespace
