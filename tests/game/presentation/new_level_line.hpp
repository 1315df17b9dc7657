#pragma once
// A world for the new-level line: the play scene's camera with its starting background, the
// line's template from the game's assets, and bodies to touch the line with.

#include "game/platform/display.hpp"
#include "game/platform/physics.hpp"
#include "game/platform/scene_graph.hpp"
#include "tests/game/presentation/presentation_world.hpp"

#include <string>

namespace wj::testing {

struct line_fixture {
    presentation_world tw;
    camera* cam = nullptr;
    line_fixture() {
        tw.add_asset_template("newlevelline.json");
        tw.add_scene(R"({"scene": "walljump", "entities": [
            {"name": "Main Camera", "position": [0, 0, -10],
             "components": [{"type": "camera", "main": true, "half_height": 8,
                             "background": [0.06, 0.06, 0.10, 1]}]}]})");
        tw.load("walljump");
        cam = main_camera();
    }
    entity& place_line() {
        entity* line = spawn(tw.template_named("newlevelline"), {-0.42f, 12.0f, 0.0f}, {0, 0, 0});
        tw.step(); // the line's first frame
        return *line;
    }
    /// A body with its collider on itself, or on a child entity when `child_tag` is given.
    collider& body(const std::string& tag, const std::string& child_tag = {}, bool trigger = false) {
        entity& b = tw.w().create_entity(tag, tag);
        b.add<rigid_body>().gravity_scale = 0.0f;
        entity* holder = &b;
        if (!child_tag.empty()) {
            holder = &tw.w().create_entity(child_tag + " collider", child_tag);
            holder->set_parent(&b);
        }
        auto& c = holder->add<box_collider>();
        c.trigger = trigger;
        return c;
    }
};

} // namespace wj::testing
