/*
 * Runs `sound_cue` components in a test world and checks which effects they ask for, when, and how
 * loud. Requests are observed in two ways: as "sound" events in the world's trace and through a
 * sink that receives name and volume. The last test loads no world; it scans the shipped scene and
 * template files as plain JSON and compares their cues with the shipped effects file.
 */
#include "engine/audio/sound_file.hpp"
#include "engine/core/scene_files.hpp"
#include "game/platform/audio.hpp"

#include "tests/engine/audio/assets_dir.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace wj {
namespace {

// Returns the names in trace order, repeats included, so comparing the whole list also catches a
// cue that sounds twice. An event without a name throws instead of being passed over.
std::vector<std::string> sound_names(testing::test_world& tw) {
    std::vector<std::string> names;
    for (const auto& line : tw.trace_events("sound")) {
        names.push_back(nlohmann::json::parse(line).at("name").get<std::string>());
    }
    return names;
}

TEST(SoundCue, TracesEachEffectWhenItsEntityIsCreatedPressedOrRunsItsFirstFrame) {
    testing::test_world tw;
    std::vector<std::pair<std::string, float>> heard;
    // Installed before the scene loads, since the "button" cue sounds during loading. The name
    // arrives as a view and is copied into a string to be kept.
    tw.w().set_sound_sink([&](std::string_view name, float volume) { heard.emplace_back(name, volume); });
    tw.add_scene(R"({"scene": "play", "entities": [
        {"name": "Player", "tag": "Player", "components": [
            {"type": "sound_cue", "name": "leap", "on_create": false, "on_press": true, "volume": 0.5}]},
        {"name": "menu", "components": [{"type": "sound_cue", "name": "button"}]},
        {"name": "late", "components": [
            {"type": "sound_cue", "name": "level", "on_create": false, "on_first_frame": true}]}
    ]})");
    tw.load("play");
    // "button" sets no trigger, so this also shows that a cue sounds on creation by default; the
    // other two turn that off.
    EXPECT_EQ(sound_names(tw), (std::vector<std::string>{"button"}));
    tw.step(3);
    // Three frames have run but "level" appears once: it belongs to the first frame only.
    EXPECT_EQ(sound_names(tw), (std::vector<std::string>{"button", "level"}));

    tw.w().press_entity(*tw.w().find_with_tag("Player").front());
    tw.step();
    EXPECT_EQ(sound_names(tw), (std::vector<std::string>{"button", "level", "leap"}));
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[2].first, "leap");
    EXPECT_FLOAT_EQ(heard[2].second, 0.5f);
    // "button" gives no volume and is heard at 1.
    EXPECT_FLOAT_EQ(heard[0].second, 1.0f);
}

TEST(SoundCue, RefusesAVolumeOutsideZeroToOneAndAMissingName) {
    for (const char* cue :
         {R"({"type": "sound_cue", "name": "coin", "volume": 1.5})", R"({"type": "sound_cue", "name": ""})"}) {
        SCOPED_TRACE(cue);
        testing::test_world tw;
        const std::string scene =
            std::string(R"({"scene": "s", "entities": [{"name": "e", "components": [)") + cue + "]}]}";
        // The refusal comes when the scene is added, before anything is loaded. Each cue gets a
        // fresh world, so the first refusal cannot affect the second.
        EXPECT_THROW(tw.add_scene(scene), scene_error);
    }
}

// A cue naming an effect the effects file lacks would play nothing, silently.
TEST(SoundCue, EveryCueInTheShippedScenesNamesAShippedEffect) {
    std::set<std::string> effects;
    for (const auto& e : read_sound_effects(testing::sounds_file())) {
        effects.insert(e.name);
    }
    std::set<std::string> cued;
    for (const char* folder : {"scenes", "templates"}) {
        for (const auto& file : std::filesystem::directory_iterator(testing::assets_dir() + "/" + folder)) {
            if (file.path().extension() != ".json") {
                continue;
            }
            std::ifstream in(file.path());
            const auto doc = nlohmann::json::parse(in);
            // Must come before the lookup below: `doc` is const, and indexing a const JSON object
            // with a key it lacks is undefined.
            if (!doc.contains("entities")) {
                continue;
            }
            for (const auto& entity : doc["entities"]) {
                for (const auto& c : entity.value("components", nlohmann::json::array())) {
                    if (c.value("type", "") == "sound_cue") {
                        const std::string name = c.value("name", "");
                        // Not fatal, so one run lists every faulty cue together with its file.
                        EXPECT_TRUE(effects.count(name)) << file.path() << " cues \"" << name << "\"";
                        cued.insert(name);
                    }
                }
            }
        }
    }
    // Guards against a scan that finds nothing: with no cues read, the check above would never run
    // and the test would pass empty.
    for (const char* expected : {"leap", "ring", "coin", "death", "level", "button"}) {
        EXPECT_TRUE(cued.count(expected)) << expected << " is cued somewhere";
    }
}

} // namespace
} // namespace wj
