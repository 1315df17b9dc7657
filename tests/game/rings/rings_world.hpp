#pragma once
// A test world for the rings: ring entities, a character and arrows made in code, small stand-in
// templates for the praise message, the retry button and the crumb, and the trace read as JSON.

#include "game/platform/display.hpp"
#include "game/platform/physics.hpp"
#include "game/player/cm.hpp"
#include "game/rings/RingsBehavior.hpp"
#include "game/rings/register.hpp"
#include "game/run/Global.hpp"
#include "game/services/EngGameAdsController.hpp"
#include "tests/support/test_world.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace wj::testing {

inline void register_rings_test_kinds(component_registry& r) {
    register_rings_components(r);
    r.add<EngGameAdsController>("EngGameAdsController");
}

class rings_world : public test_world {
public:
    rings_world() : test_world(register_rings_test_kinds) {
        // A still course unless a test sets a speed: heights stay where they were put.
        Global::speed = 0.0f;
        add_template(R"({"template": "msg", "entities": [{"name": "praise"}]})");
        add_template(R"({"template": "retry", "entities": [{"name": "retry"}]})");
        add_template(R"({"template": "bit", "entities": [{"name": "bit"}]})");
    }
    rings_world(const rings_world&) = delete;
    rings_world& operator=(const rings_world&) = delete;

    /// A ring entity: a sprite, the collider its tag calls for, and RingsBehavior.
    entity& ring(const std::string& name, const std::string& tag, float y, float x = 0.0f) {
        entity& e = w().create_entity(name, tag);
        e.set_position({x, y, 0.0f});
        e.add<sprite>().tint = {1.0f, 1.0f, 1.0f, 1.0f};
        if (tag == "ringsborder") {
            e.add<box_collider>().trigger = true;
        } else {
            e.add<polygon_collider>().trigger = true;
        }
        auto& r = e.add<RingsBehavior>();
        r.message = template_named("msg");
        r.retrybutton = template_named("retry");
        r.playercrumb = template_named("bit");
        return e;
    }

    /// The character: a box collider on an entity tagged "Player".
    entity& character(float x, float y, const std::string& tag = "Player") {
        entity& e = w().create_entity("character", tag);
        e.set_position({x, y, 0.0f});
        e.add<box_collider>().size = {0.9f, 0.9f};
        return e;
    }

    entity& tagged(const std::string& tag, float y, float x = 0.0f) {
        entity& e = w().create_entity(tag + " thing", tag);
        e.set_position({x, y, 0.0f});
        return e;
    }

    /// A trigger contact between `ring` and `other`, as the physics stage reports it.
    static void touch(entity& ring, collider& other) { ring.get<RingsBehavior>()->on_trigger_begin(other); }
    static void touch(entity& ring, entity& other) { touch(ring, *other.get<box_collider>()); }

    /// Trace lines of one event, parsed.
    std::vector<nlohmann::json> events(const std::string& event) {
        std::vector<nlohmann::json> out;
        for (const auto& line : trace_events(event)) {
            out.push_back(nlohmann::json::parse(line));
        }
        return out;
    }
    /// Spawns so far from the template of that name.
    int spawned(const std::string& templ) {
        int n = 0;
        for (const auto& e : events("spawn")) {
            n += e["template"] == templ ? 1 : 0;
        }
        return n;
    }
    int logged(const std::string& text) {
        int n = 0;
        for (const auto& e : events("log")) {
            n += e["text"] == text ? 1 : 0;
        }
        return n;
    }
};

} // namespace wj::testing
