// The picture shown from the present thread is, each time, the whole picture sent: the next one
// is drawn only once it has gone. SDL's offscreen video saves each shown picture to a file in
// the working folder when asked to, slowly enough that a picture drawn too early would show.

#include "engine/display/present_worker.hpp"
#include "tests/support/paths.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace wj::testing {
namespace {

TEST(PresentWorker, EachPictureShownIsTheWholeOneSentInTurn) {
    scratch_dir dir("present-worker");
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_VIDEO_OFFSCREEN_SAVE_FRAMES", "1", 1);
    // The driver's own surface, as the game's software window has, not one SDL keeps in a texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::filesystem::current_path(was);
        GTEST_SKIP() << "SDL cannot start its offscreen video driver: " << SDL_GetError();
    }
    SDL_Window* window = SDL_CreateWindow("present", 0, 0, 64, 48, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Surface* picture = SDL_GetWindowSurface(window);
    ASSERT_NE(picture, nullptr) << SDL_GetError();
    constexpr int pictures = 12;
    {
        present_worker worker(window);
        for (int i = 0; i < pictures; ++i) {
            worker.wait();
            SDL_FillRect(picture, nullptr, SDL_MapRGB(picture->format, static_cast<Uint8>(20 * i), 0, 0));
            worker.send();
        }
        // Stopping waits for the last one.
    }
    const Uint32 id = SDL_GetWindowID(window);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    unsetenv("SDL_VIDEO_OFFSCREEN_SAVE_FRAMES");
    std::filesystem::current_path(was);

    int shown = 0;
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
        (void)file;
        ++shown;
    }
    EXPECT_EQ(shown, pictures);
    for (int i = 0; i < pictures; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "SDL_window%u-%08d.bmp", static_cast<unsigned>(id), i + 1);
        SDL_Surface* saved = SDL_LoadBMP((dir.path() / name).string().c_str());
        ASSERT_NE(saved, nullptr) << name << ": " << SDL_GetError();
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(saved, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(saved);
        ASSERT_NE(rgba, nullptr);
        int off = 0;
        for (int y = 0; y < rgba->h; ++y) {
            const auto* row = static_cast<const Uint8*>(rgba->pixels) + y * rgba->pitch;
            for (int x = 0; x < rgba->w; ++x) {
                off += row[x * 4] != 20 * i || row[x * 4 + 1] != 0 || row[x * 4 + 2] != 0;
            }
        }
        SDL_FreeSurface(rgba);
        EXPECT_EQ(off, 0) << "picture " << i << " shows " << off << " pixels of another";
    }
}

} // namespace
} // namespace wj::testing
