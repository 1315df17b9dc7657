/*
 * Opens the game's sound against different assets and SDL audio drivers and checks what it reports
 * through the line callback. A missing effects file gives no sound object, a faulty one throws,
 * and an output that cannot open still gives an object that accepts calls. The output opens on
 * another thread, so the tests call `wait_open` before relying on its outcome.
 */
#include "engine/audio/sound_device.hpp"
#include "engine/audio/sound_file.hpp"

#include "tests/engine/audio/assets_dir.hpp"
#include "tests/support/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace wj {
namespace {

// The scratch directory exists but has no sounds folder. The caller gets a null pointer and one
// line, not an exception.
TEST(GameSound, PlaysOnSilentlyWithOneLineWhenTheAssetsHaveNoEffectsFile) {
    const testing::scratch_dir scratch("no-sounds");
    const auto& dir = scratch.path();
    std::vector<std::string> lines;
    const auto sound = open_game_sound(dir.string(), [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(sound, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("sounds/sounds.json is missing"), std::string::npos) << lines[0];
}

// The file is present and is valid JSON, but its tone gives neither "from" nor "duration".
TEST(GameSound, RefusesAFaultyEffectsFile) {
    const testing::scratch_dir scratch("bad-sounds");
    const auto& dir = scratch.path();
    std::filesystem::create_directories(dir / "sounds");
    std::ofstream(dir / "sounds" / "sounds.json") << R"({"coin": {"tones": [{"wave": "sine"}]}})";
    EXPECT_THROW(open_game_sound(dir.string(), [](const std::string&) {}), sound_file_error);
}

TEST(GameSound, NamesAnUnknownEffectOnceAndPlaysKnownOnes) {
    // The dummy output plays nothing but runs the device as a real one would.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<std::string> lines;
    const auto sound = open_game_sound(testing::assets_dir(), [&](const std::string& l) { lines.push_back(l); });
    ASSERT_NE(sound, nullptr);
    // The output may still be opening: an unknown name is named all the same, a known one is
    // dropped or played.
    sound->play("trumpet", 1.0f);
    sound->play("coin", 1.0f);
    sound->set_paused(true);
    // The failure text prints lines[1] because lines[0] is already taken by the unknown "trumpet".
    ASSERT_TRUE(sound->wait_open()) << (lines.size() > 1 ? lines[1] : "");
    sound->play("coin", 1.0f);
    sound->play("trumpet", 0.5f);
    sound->set_paused(false);
    sound->play("leap", 1.0f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "no sound effect named \"trumpet\"");
}

TEST(GameSound, SaysOnceFromTheOpeningThreadWhenThereIsNoOutputAndPlaysOnInSilence) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::mutex m;
    std::vector<std::string> lines;
    const auto sound = open_game_sound(testing::assets_dir(), [&](const std::string& l) {
        // The opening thread calls this while the test's own thread may be running, so both take
        // the lock before touching `lines`.
        std::lock_guard lock(m);
        lines.push_back(l);
    });
    ASSERT_NE(sound, nullptr);
    sound->play("coin", 1.0f);
    EXPECT_FALSE(sound->wait_open());
    // Naming a working driver after the failed opening must change nothing: later calls are
    // accepted and add no second line.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sound->play("coin", 1.0f);
    sound->set_paused(true);
    // Declared last, so it is released before `sound` is destroyed; `lines` and `m`, declared
    // earlier, outlive the sound object whose callback uses them.
    std::lock_guard lock(m);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("playing on without sound"), std::string::npos) << lines[0];
}

} // namespace
} // namespace wj
