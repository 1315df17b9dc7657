#pragma once
// A test world for the coins and their effects, built from the game's own templates (the coin,
// its bonus indication and the crumb), with touchers to set them off.

#include "game/platform/display.hpp"
#include "game/platform/physics.hpp"
#include "game/rings/register_pickups.hpp"
#include "game/run/Global.hpp"
#include "game/run/register.hpp"
#include "tests/support/test_world.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace wj::testing {

/// The angles a coin is spawned with.
constexpr vec3 coin_angles{0.0f, 0.0f, 25.0f};

class pickup_world {
public:
    pickup_world()
        : tw_([](component_registry& r) {
              register_run_components(r);
              register_pickup_components(r);
          }) {
        for (const char* file : {"crumb.json", "bonus.json", "coin.json"}) {
            add_asset_template(file);
        }
    }
    pickup_world(const pickup_world&) = delete;
    pickup_world& operator=(const pickup_world&) = delete;

    test_world& tw() { return tw_; }

    entity& coin_at(float x, float y, float z = 0.0f) {
        return *spawn(tw_.template_named("coin"), {x, y, z}, coin_angles);
    }

    /// A toucher: a box (or other kind of) collider on an entity with this tag.
    collider& toucher(const std::string& tag, collider_kind kind = collider_kind::box) {
        entity& e = tw_.w().create_entity("toucher " + tag, tag);
        switch (kind) {
        case collider_kind::box:
            return e.add<box_collider>();
        case collider_kind::polygon:
            return e.add<polygon_collider>();
        case collider_kind::circle:
            return e.add<circle_collider>();
        case collider_kind::edge:
            return e.add<edge_collider>();
        }
        throw std::logic_error("no such collider kind");
    }

    /// A trigger contact beginning, as the physics stage reports it to the coin.
    static void touch(entity& coin, collider& other) {
        for (const auto& c : coin.components()) {
            c->on_trigger_begin(other);
        }
    }

    std::vector<entity*> named(const std::string& name) {
        std::vector<entity*> out;
        for (const auto& e : tw_.w().entities()) {
            if (e->name() == name && !e->dying()) {
                out.push_back(e.get());
            }
        }
        return out;
    }

    std::size_t logs_of(const std::string& text) {
        const auto logs = tw_.logged();
        return static_cast<std::size_t>(std::count(logs.begin(), logs.end(), text));
    }

private:
    void add_asset_template(const std::string& file) { tw_.add_asset_template(file); }

    test_world tw_;
};

} // namespace wj::testing
