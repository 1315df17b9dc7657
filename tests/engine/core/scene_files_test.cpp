// Scene files refused with the file, the place and the fault.

#include "engine/core/scene_files.hpp"

#include "engine/core/json_file.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace wj {
namespace {

// One field of each kind a scene file fills here: a number, a template by name and an entity by
// name.
struct holder : component {
    float speed = 0;
    blueprint what;
    entity_ref other;
};

// Every message must begin with file, line and column, then contain the place and the fault. For a
// misspelt key the column is that of its value: in the `sped` row the key starts at column 64 and
// its value 1 at 72, which is the one expected.
TEST(SceneFiles, EachKindOfFaultNamesTheFileItsLineAndThePlace) {
    struct row {
        const char* text;
        const char* line_and_column; // of the value at fault
        // Path to the value inside the document. Empty for faults met while parsing; the search
        // for it then matches any message, so nothing is checked.
        const char* place;
        const char* fault;
    };
    // Two rows differ only in how far a number overshoots: 1e300 is a valid double but does not
    // fit the float `speed`, so the field refuses it and names its place; 1e999999 does not even
    // fit a double and is refused during parsing, with no place.
    const row rows[] = {
        {R"({"scene": "s", "entities": [ {"name": "a",, } ]})", "1:43", "", "syntax error"},
        {R"({"scene": "s", "entities": [{"components": [{"type": "nosuch"}]}]})", "1:54",
         "at /entities/0/components/0/type", "unknown component \"nosuch\""},
        {R"({"scene": "s", "entities": [{"components": [{"type": "holder", "sped": 1}]}]})", "1:72",
         "at /entities/0/components/0/sped", "unknown field \"sped\" of holder"},
        {"{\"scene\": \"s\", \"entities\": [\n  {\"components\": [\n    {\"type\": \"holder\",\n     \"speed\": "
         "\"fast\"}]}]}",
         "4:15", "at /entities/0/components/0/speed", "wants a number, got a string"},
        {R"({"scene": "s", "entities": [{"components": [{"type": "holder", "speed": 1e300}]}]})", "1:73",
         "at /entities/0/components/0/speed", "beyond the range"},
        {R"({"scene": "s", "entities": [{"components": [{"type": "holder", "what": "ghost"}]}]})", "1:72",
         "at /entities/0/components/0/what", "no template named \"ghost\""},
        {R"({"scene": "s", "entities": [{"components": [{"type": "holder", "other": "nobody"}]}]})", "1:73",
         "at /entities/0/components/0/other", "no entity named \"nobody\""},
        {R"({"scene": "s", "entities": [{"name": "x", "positon": [0, 0, 0]}]})", "1:54", "at /entities/0/positon",
         "unknown key"},
        {R"({"scene": "s", "entities": [{"position": [1e999999, 0, 0]}]})", "1:43", "", "a number too large"},
        {R"({"scene": "s", "entities": [{"components": [{"type": "rigid_body", "kind": "wobbly"}]}]})", "1:76",
         "at /entities/0/components/0/kind", "dynamic, kinematic or fixed"},
        {R"({"scene": "s", "entities": [{"name": "child", "parent": "nobody"}]})", "1:57", "at /entities/0/parent",
         "no entity named \"nobody\""},
    };
    for (const auto& r : rows) {
        // A new world for each row, so nothing a refused text left behind can affect the next. The
        // components are registered before the text is read, because their types and fields are
        // checked against the registry as it is added.
        testing::test_world tw([](component_registry& reg) {
            reg.add<holder>("holder")
                .field("speed", &holder::speed)
                .field("what", &holder::what)
                .field("other", &holder::other);
        });
        try {
            tw.library().add_scene_text("assets/scenes/s.json", r.text, tw.registry());
            ADD_FAILURE() << "accepted: " << r.text;
        } catch (const scene_error& e) {
            const std::string what = e.what();
            // rfind() from position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(what.rfind("assets/scenes/s.json:" + std::string(r.line_and_column) + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(r.place), std::string::npos) << what;
            EXPECT_NE(what.find(r.fault), std::string::npos) << what;
        }
    }
}

TEST(SceneFiles, AnEmptyTemplateIsRefused) {
    testing::test_world tw;
    try {
        tw.library().add_template_text("assets/templates/nothing.json", R"({"template": "nothing", "entities": []})",
                                       tw.registry());
        ADD_FAILURE() << "accepted";
    } catch (const scene_error& e) {
        // Column 37 is the opening bracket of the empty list, so the fault is placed on the value
        // and not on its key.
        EXPECT_EQ(std::string(e.what()).rfind("assets/templates/nothing.json:1:37: at /entities", 0), 0u) << e.what();
    }
}

TEST(SceneFiles, AFileAboveTheLimitIsRefusedBeforeItIsRead) {
    const testing::scratch_dir scratch("scenes");
    const auto& dir = scratch.path();
    std::filesystem::create_directories(dir / "scenes");
    const auto huge = dir / "scenes" / "huge.json";
    // The temporary stream closes at the end of this statement, so the brace is in the file before
    // its size is changed.
    std::ofstream(huge) << "{";
    // Holes cost no disk: the size alone must turn it away.
    std::filesystem::resize_file(huge, 200u << 20);
    testing::test_world tw;
    try {
        scene_library::load(dir.string(), tw.registry());
        ADD_FAILURE() << "accepted";
    } catch (const scene_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  huge.string() + ": larger than the limit of " + std::to_string(json_file_limit) + " bytes");
    }
    std::filesystem::remove_all(dir);
}

TEST(SceneFiles, FieldsAndReferencesAreFilled) {
    testing::test_world tw([](component_registry& reg) {
        reg.add<holder>("holder")
            .field("speed", &holder::speed)
            .field("what", &holder::what)
            .field("other", &holder::other);
    });
    // Added before the scene, since a scene that names an unknown template is refused.
    tw.add_template(R"({"template": "coin", "entities": [{"name": "coin", "tag": "Coin"}]})");
    tw.add_scene(R"({"scene": "s", "entities": [
        {"name": "overlay", "active": false},
        {"name": "h", "components": [{"type": "holder", "speed": 2.5, "what": "coin", "other": "overlay"}]}]})");
    tw.load("s");
    // The entity `overlay` is inactive and `h` is not, so the search finds the holder, while the
    // reference must still reach an inactive entity.
    holder* h = find_first_active<holder>();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->speed, 2.5f);
    EXPECT_EQ(h->what.name, "coin");
    ASSERT_TRUE(h->other);
    EXPECT_EQ(h->other->name(), "overlay");
}

// A start that reads its first scene alone ends with the library a whole read gives, and a
// fault in the files it left is met, naming the file, when they are read; a first scene that
// names a template is read with everything, as load() reads it.
TEST(SceneFiles, TheFirstSceneReadAloneLeavesTheRestForLater) {
    const testing::scratch_dir scratch("first-scene");
    const auto& dir = scratch.path();
    std::filesystem::create_directories(dir / "scenes");
    std::filesystem::create_directories(dir / "templates");
    // Replaces the whole file and closes it at once, so the text is on disk before the next load.
    const auto put = [&](const std::string& file, const std::string& text) { std::ofstream(dir / file) << text; };
    put("templates/coin.json", R"({"template": "coin", "entities": [{"name": "coin"}]})");
    // The order here gives the scene numbers: scene_at(0) is Intro and scene_at(1) is Menu.
    put("scenes/build.json", R"(["Intro", "Menu"])");
    const std::string menu = R"({"scene": "Menu", "entities": [{"name": "a"}, {"name": "b"}]})";
    // Valid JSON whose name is a number, so the fault shows only when the scene itself is read.
    const std::string broken_menu = R"({"scene": "Menu", "entities": [{"name": 7}]})";
    testing::test_world tw([](component_registry& reg) { reg.add<holder>("holder").field("what", &holder::what); });
    struct start {
        const char* intro;
        // True when the first scene names no template and can be read without the other files.
        bool alone;
    };
    for (const start& c : {start{R"({"scene": "Intro", "entities": [{"name": "title"}]})", true},
                           start{R"({"scene": "Intro", "entities": [{"name": "title",
                                 "components": [{"type": "holder", "what": "coin"}]}]})",
                                 false}}) {
        SCOPED_TRACE(c.intro);
        // Both scenes are written anew each round, because the round before leaves Menu broken.
        put("scenes/Intro.json", c.intro);
        put("scenes/Menu.json", menu);
        const auto lib = scene_library::load_first(dir.string(), "", tw.registry());
        ASSERT_NE(lib->scene_at(0), nullptr);
        EXPECT_EQ(*lib->scene_at(0), "Intro");
        ASSERT_NE(lib->scene("Intro"), nullptr);
        // The question about a scene not read yet reads the rest.
        ASSERT_NE(lib->scene("Menu"), nullptr);
        EXPECT_EQ(lib->scene("Menu")->entities.size(), 2u);
        EXPECT_FALSE(lib->template_named("coin").empty());
        ASSERT_NE(lib->scene_at(1), nullptr);
        EXPECT_EQ(*lib->scene_at(1), "Menu");
        // Reading the rest must not add Intro's entities a second time.
        EXPECT_EQ(lib->scene("Intro")->entities.size(), 1u);

        put("scenes/Menu.json", broken_menu);
        if (!c.alone) {
            // This Intro names a template, so everything is read at the start and Menu's fault
            // surfaces here.
            EXPECT_THROW(scene_library::load_first(dir.string(), "", tw.registry()), scene_error);
            continue;
        }
        const auto first = scene_library::load_first(dir.string(), "", tw.registry());
        // Loading and asking for Intro both succeed with Menu broken on disk: neither has read it
        // yet. The fault appears at read_rest().
        ASSERT_NE(first->scene("Intro"), nullptr);
        try {
            first->read_rest();
            ADD_FAILURE() << "accepted";
        } catch (const scene_error& e) {
            EXPECT_NE(std::string(e.what()).find((dir / "scenes" / "Menu.json").string()), std::string::npos)
                << e.what();
        }
    }
}

// A scene that gains an overlay entity (a hint, a mark) spawns its course with the ids it had
// without it: the trace names the same entities by the same numbers.
TEST(SceneFiles, AnOverlayEntityRenumbersNothing) {
    // The coin's id without the overlay entity at index 0 and with it at index 1.
    entity_id spawned[2] = {};
    for (const bool with_overlay : {false, true}) {
        testing::test_world tw;
        tw.add_template(R"({"template": "coin", "entities": [{"name": "coin", "tag": "Coin"}]})");
        // The overlay entity stands between the other two on purpose. Were it numbered along with
        // them, the spawner and then the coin would each move up by one, and the ids compared at
        // the end would differ.
        tw.add_scene(std::string(R"({"scene": "s", "entities": [{"name": "camera"})") +
                     (with_overlay ? R"(, {"name": "hint", "overlay": true, "components": [{"type": "text"}]})" : "") +
                     R"(, {"name": "spawner"}]})");
        tw.load("s");
        entity* coin = spawn(tw.template_named("coin"), {0.0f, 0.0f, 0.0f}, {});
        ASSERT_NE(coin, nullptr);
        spawned[with_overlay ? 1 : 0] = coin->id();
        if (with_overlay) {
            // Counts camera, hint and spawner; the coin has a tag of its own. Without this check
            // the test would also pass if the overlay entity had never been made.
            ASSERT_EQ(tw.w().find_with_tag("").size(), 3u);
        }
    }
    // Ids are numbered per world: the coin takes the same number whether or not its scene holds
    // an overlay entity.
    EXPECT_EQ(spawned[1], spawned[0]);
}

} // namespace
} // namespace wj
