// Feeds arbitrary bytes to the game's whole scene load: the input is a bundle of files, each
// opened by a line `=== scenes/NAME.json` or `=== templates/NAME.json` (`scenes/build.json` is
// the build order). The bundle is laid out as an assets folder and loaded as the game starts:
// every template, every scene, the build order. Each scene of the build order is then loaded into
// a world with physics and a store and played for a second with two presses, so the spawners
// build their templates; last, every template is spawned once, as any spawner field may name
// it. Anything but a clean refusal (a crash, a hang, an undefined operation, an error of another
// kind) is a fault.

#include "engine/core/builtin_components.hpp"
#include "engine/core/kv_store.hpp"
#include "engine/core/scene_files.hpp"
#include "engine/core/tuning_table.hpp"
#include "engine/core/world.hpp"
#include "engine/physics/box2d_stage.hpp"
#include "fuzz/scratch.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::shared_ptr<const wj::component_registry> registry() {
    static const auto r = [] {
        auto reg = std::make_shared<wj::component_registry>();
        wj::register_engine_components(*reg);
        wj::register_game_components(*reg);
        return reg;
    }();
    return r;
}

// A bundle's file name, kept to a plain name in its folder; any other line is not a file.
bool place_of(std::string_view header, std::string& relative) {
    std::string_view dir;
    for (const std::string_view d : {"scenes/", "templates/"}) {
        if (header.substr(0, d.size()) == d) {
            dir = d;
        }
    }
    if (dir.empty() || header.size() == dir.size()) {
        return false;
    }
    relative.assign(dir);
    for (const char c : header.substr(dir.size(), 64)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || c == '.';
        relative.push_back(plain ? c : '_');
    }
    return relative.back() != '.';
}

// Lays the bundle out in the scratch folder; returns the texts of its template files.
std::vector<std::string> lay_out(std::string_view bundle) {
    std::vector<std::string> templates;
    constexpr std::string_view marker = "=== ";
    std::string relative;
    std::string body;
    bool open = false;
    auto flush = [&] {
        if (open) {
            wj::fuzz::write_scratch(relative, body);
            if (relative.rfind("templates/", 0) == 0) {
                templates.push_back(body);
            }
        }
        body.clear();
    };
    while (!bundle.empty()) {
        const auto end = bundle.find('\n');
        const std::string_view line = bundle.substr(0, end);
        bundle.remove_prefix(end == std::string_view::npos ? bundle.size() : end + 1);
        if (line.substr(0, marker.size()) == marker) {
            flush();
            open = place_of(line.substr(marker.size()), relative);
            continue;
        }
        body.append(line);
        body.push_back('\n');
    }
    flush();
    return templates;
}

void play(wj::world& w, int frames) {
    for (int frame = 0; frame < frames; ++frame) {
        if (frame == 10 || frame == 40) {
            w.queue_press({0.0f, 0.0f});
        }
        w.step(1.0f / 60.0f);
    }
}

} // namespace

namespace {
// The game's components read the shipped numbers, as in play.
std::shared_ptr<const wj::tuning> shipped_tuning() {
    static const auto t =
        std::make_shared<const wj::tuning>(wj::tuning_table::load(WJ_ASSETS_DIR "/tuning.json").values());
    return t;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wj::fuzz::clear_scratch();
    const auto templates = lay_out(wj::fuzz::as_text(data, size));

    std::shared_ptr<wj::scene_library> library;
    try {
        library = wj::scene_library::load(wj::fuzz::scratch_dir().string(), *registry());
    } catch (const wj::scene_error&) {
        return 0;
    }

    wj::world w(registry());
    w.make_current();
    w.set_log_to_stderr(false);
    w.set_scene_library(library);
    w.set_tuning(shipped_tuning());
    wj::kv_store store(std::make_unique<wj::memory_kv_backend>());
    w.set_store(&store);
    auto physics = wj::make_box2d_physics(w);
    w.set_physics(physics.get());
    for (int index = 0; const std::string* name = library->scene_at(index); ++index) {
        try {
            w.load_scene_now(*name);
        } catch (const wj::scene_error&) {
            continue;
        }
        play(w, 60);
    }
    for (const auto& text : templates) {
        const auto doc = nlohmann::json::parse(text, nullptr, false);
        const auto name = doc.is_object() ? doc.find("template") : doc.end();
        if (name == doc.end() || !name->is_string()) {
            continue;
        }
        const wj::blueprint what = library->template_named(name->get<std::string>());
        if (!what.empty()) {
            w.spawn(what, nullptr, nullptr);
            play(w, 5);
        }
    }
    w.set_physics(nullptr);
    return 0;
}
