// Feeds arbitrary bytes to the scene loader, as a scene and as a template, with every kind the
// game registers: anything but a clean refusal (a crash, a hang, an undefined operation) is a
// fault.

#include "engine/core/builtin_components.hpp"
#include "engine/core/scene_files.hpp"
#include "engine/core/world.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {
const wj::component_registry& registry() {
    static const auto r = [] {
        auto reg = std::make_shared<wj::component_registry>();
        wj::register_engine_components(*reg);
        wj::register_game_components(*reg);
        return reg;
    }();
    return *r;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    wj::scene_library lib;
    try {
        lib.add_template_text("fuzz/template.json", text, registry());
    } catch (const wj::scene_error&) {
    }
    try {
        lib.add_scene_text("fuzz/scene.json", text, registry());
    } catch (const wj::scene_error&) {
        return 0;
    }
    // A scene the loader accepts must also build.
    auto shared = std::make_shared<wj::scene_library>(std::move(lib));
    wj::world w;
    w.make_current();
    w.set_log_to_stderr(false);
    w.set_scene_library(shared);
    for (const auto* name : {"s", "walljump", "MainMenu", "Startup"}) {
        if (shared->scene(name)) {
            try {
                w.load_scene_now(name);
            } catch (const wj::scene_error&) {
            }
        }
    }
    return 0;
}
