// Scene files refused with the file, the place and the fault.

#include "engine/core/scene_files.hpp"
#include "support/test_world.hpp"

#include <gtest/gtest.h>

namespace wj {
namespace {

struct holder : component {
    float speed = 0;
    blueprint what;
    entity_ref other;
};

TEST(SceneFiles, EachKindOfFaultNamesTheFileAndThePlace) {
    struct row {
        const char* text;
        const char* place;
        const char* fault;
    };
    const row rows[] = {
        {R"({"scene": "s", "entities": [ {"name": "a",, } ]})", "line 1, column 43", "syntax"},
        {R"({"scene": "s", "entities": [{"components": [{"type": "nosuch"}]}]})", "/entities/0/components/0/type",
         "unknown component \"nosuch\""},
        {R"({"scene": "s", "entities": [{"components": [{"type": "holder", "sped": 1}]}]})",
         "/entities/0/components/0/sped", "unknown field \"sped\" of holder"},
        {R"({"scene": "s", "entities": [{"components": [{"type": "holder", "speed": "fast"}]}]})",
         "/entities/0/components/0/speed", "wants a number, got a string"},
        {R"({"scene": "s", "entities": [{"components": [{"type": "holder", "what": "ghost"}]}]})",
         "/entities/0/components/0/what", "no template named \"ghost\""},
        {R"({"scene": "s", "entities": [{"components": [{"type": "holder", "other": "nobody"}]}]})",
         "/entities/0/components/0/other", "no entity named \"nobody\""},
        {R"({"scene": "s", "entities": [{"name": "x", "positon": [0, 0, 0]}]})", "/entities/0/positon", "unknown key"},
        {R"({"scene": "s", "entities": [{"position": [1e999999, 0, 0]}]})", "number overflow", "syntax"},
        {R"({"scene": "s", "entities": [{"components": [{"type": "rigid_body", "kind": "wobbly"}]}]})",
         "/entities/0/components/0/kind", "dynamic, kinematic or fixed"},
    };
    for (const auto& r : rows) {
        testing::test_world tw([](component_registry& reg) {
            reg.add<holder>("holder").field("speed", &holder::speed).field("what", &holder::what).field("other",
                                                                                                        &holder::other);
        });
        try {
            tw.library().add_scene_text("assets/scenes/s.json", r.text, tw.registry());
            ADD_FAILURE() << "accepted: " << r.text;
        } catch (const scene_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("assets/scenes/s.json"), std::string::npos) << what;
            EXPECT_NE(what.find(r.place), std::string::npos) << what;
            if (std::string(r.fault) != "syntax") {
                EXPECT_NE(what.find(r.fault), std::string::npos) << what;
            }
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
        EXPECT_NE(std::string(e.what()).find("assets/templates/nothing.json: at /entities"), std::string::npos)
            << e.what();
    }
}

TEST(SceneFiles, FieldsAndReferencesAreFilled) {
    testing::test_world tw([](component_registry& reg) {
        reg.add<holder>("holder").field("speed", &holder::speed).field("what", &holder::what).field("other",
                                                                                                    &holder::other);
    });
    tw.add_template(R"({"template": "coin", "entities": [{"name": "coin", "tag": "Coin"}]})");
    tw.add_scene(R"({"scene": "s", "entities": [
        {"name": "overlay", "active": false},
        {"name": "h", "components": [{"type": "holder", "speed": 2.5, "what": "coin", "other": "overlay"}]}]})");
    tw.load("s");
    holder* h = find_first_active<holder>();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->speed, 2.5f);
    EXPECT_EQ(h->what.name, "coin");
    ASSERT_TRUE(h->other);
    EXPECT_EQ(h->other->name(), "overlay");
}

} // namespace
} // namespace wj
