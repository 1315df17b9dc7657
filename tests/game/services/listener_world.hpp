#pragma once
// A world for the advert listeners: the play scene with its loading overlay and the end-of-run
// controller, the menu with the first advert's overlay and listener, and the stand-in services.

#include "game/platform/scene_graph.hpp"
#include "game/services/AdsController.hpp"
#include "game/services/register.hpp"
#include "tests/game/services/fake_services.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace wj::testing {

class ListenerTest : public ::testing::Test {
protected:
    ListenerTest() {
        tw.add_scene(R"({"scene": "walljump", "entities": [
            {"name": "loading overlay", "active": true},
            {"name": "end of run ads", "components": [{"type": "EngGameAdsController", "gameLoadingAds": "loading overlay"}]}
        ]})");
        tw.add_scene(R"({"scene": "MainMenu", "entities": [
            {"name": "first loading", "active": false},
            {"name": "first ads", "components": [{"type": "FirstTimeAds", "loadingScene": "first loading"}]}
        ]})");
    }
    void make_controller(bool loaded) {
        tw.w().create_entity("ads").add<AdsController>();
        if (loaded) {
            fakes.network_a.latest().deliver_loaded();
        }
        tw.step();
    }
    entity& named(const std::string& name) {
        for (const auto& e : tw.w().entities()) {
            if (e->name() == name && !e->dying()) {
                return *e;
            }
        }
        throw std::runtime_error("no entity named " + name);
    }
    test_world tw{register_services_components};

    installed_fakes fakes;
};

} // namespace wj::testing
