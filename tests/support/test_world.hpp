#pragma once
// A world for tests: fixed steps, an in-memory store, a trace captured in memory, and scenes
// and templates given as text.

#include "engine/core/builtin_components.hpp"
#include "engine/core/kv_store.hpp"
#include "engine/core/scene_files.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/world.hpp"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wj::testing {

class test_world {
public:
    /// `register_more` adds the game's kinds a test needs to the engine's own.
    explicit test_world(const std::function<void(component_registry&)>& register_more = {});
    ~test_world();
    test_world(const test_world&) = delete;
    test_world& operator=(const test_world&) = delete;

    world& w() { return *world_; }
    component_registry& registry() { return *registry_; }
    scene_library& library() { return *library_; }
    kv_store& store() { return *store_; }
    memory_kv_backend& saved() { return *backend_; }

    /// Runs `n` frames of `dt` seconds.
    void step(int n = 1, float dt = 1.0f / 60.0f);
    /// Runs frames of `dt` until at least `seconds` have passed.
    void run_for(double seconds, float dt = 1.0f / 60.0f);

    void add_template(const std::string& text);
    /// Adds one of the game's own template files, `assets/templates/NAME.json` (or NAME as a
    /// file name).
    void add_asset_template(const std::string& name);
    void add_scene(const std::string& text);
    /// Loads a scene added with add_scene, at once.
    void load(const std::string& name);
    blueprint template_named(const std::string& name) { return library_->template_named(name); }

    /// Every trace line so far (captures from the start).
    std::vector<std::string> trace_lines();
    /// Trace lines whose event is `event`.
    std::vector<std::string> trace_events(const std::string& event);
    /// The texts of the lines logged so far, as they were said (read from the trace's log lines).
    std::vector<std::string> logged();

private:
    std::shared_ptr<component_registry> registry_;
    std::shared_ptr<scene_library> library_;
    /// The world current when this one was made, current again once this one has gone: test
    /// worlds nest like the scopes that hold them.
    world* outer_ = nullptr;
    std::unique_ptr<world> world_;
    memory_kv_backend* backend_ = nullptr;
    std::unique_ptr<kv_store> store_;
    char* trace_buffer_ = nullptr;
    std::size_t trace_size_ = 0;
    std::FILE* trace_file_ = nullptr;
    std::unique_ptr<trace_writer> trace_;
    int files_ = 0;
};

} // namespace wj::testing
