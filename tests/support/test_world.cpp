/*
 * Builds a world wired to an in-memory store, a shared scene library and a trace stream held in
 * memory, then lets a test feed it scene text, advance it and read back what it did. Added text
 * goes into the library, checked against the same registry the world uses, and load() picks a
 * scene from there by name. Reading runs in layers: trace_lines() splits the captured buffer,
 * trace_events() filters those lines, and logged() parses the filtered ones.
 */
#include "tests/support/test_world.hpp"

#include "tests/support/paths.hpp"

#include "engine/core/tuning_table.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wj::testing {

test_world::test_world(const std::function<void(component_registry&)>& register_more) {
    registry_ = std::make_shared<component_registry>();
    register_engine_components(*registry_);
    if (register_more) {
        register_more(*registry_);
    }
    library_ = std::make_shared<scene_library>();
    outer_ = world::current_or_null();
    world_ = std::make_unique<world>(registry_);
    world_->make_current();
    world_->set_scene_library(library_);
    // The game's components read the shipped numbers, as a session gives them.
    world_->set_tuning(std::make_shared<const tuning>(tuning_table::load(assets_dir() + "/tuning.json").values()));
    world_->set_log_to_stderr(false);
    auto backend = std::make_unique<memory_kv_backend>();
    // Taken before the move: the store owns the backend from then on, and this pointer is only
    // borrowed.
    backend_ = backend.get();
    store_ = std::make_unique<kv_store>(std::move(backend), kv_merge_rules{}, kv_writer_mode::calling_thread);
    world_->set_store(store_.get());
    trace_file_ = open_memstream(&trace_buffer_, &trace_size_);
    trace_ = std::make_unique<trace_writer>(trace_file_);
    world_->set_trace(trace_.get());
}

test_world::~test_world() {
    // The world goes first because it holds raw pointers to the store and the trace; by member
    // order alone, both would be destroyed before it.
    world_.reset();
    if (outer_ != nullptr) {
        outer_->make_current();
    }
    trace_.reset();
    // Closing can still update the buffer pointer, so the free comes after it.
    std::fclose(trace_file_);
    std::free(trace_buffer_);
}

void test_world::step(int n, float dt) {
    world_->make_current();
    for (int i = 0; i < n; ++i) {
        world_->step(dt);
    }
}

void test_world::run_for(double seconds, float dt) {
    world_->make_current();
    const double until = world_->game_time() + seconds;
    // The small margin keeps a rounding shortfall in the summed time from costing an extra frame.
    while (world_->game_time() + 1e-9 < until) {
        world_->step(dt);
    }
}

void test_world::add_template(const std::string& text) {
    // Scenes share this counter: a template then a scene become template1.json and scene2.json.
    library_->add_template_text("template" + std::to_string(++files_) + ".json", text, *registry_);
}

void test_world::add_asset_template(const std::string& name) {
    const std::string dir = assets_dir();
    const bool has_ending = name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0;
    const std::string path = dir + "/templates/" + name + (has_ending ? "" : ".json");
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    library_->add_template_text(path, text.str(), *registry_);
}

void test_world::add_scene(const std::string& text) {
    library_->add_scene_text("scene" + std::to_string(++files_) + ".json", text, *registry_);
}

void test_world::load(const std::string& name) {
    world_->make_current();
    world_->load_scene_now(name);
}

std::vector<std::string> test_world::trace_lines() {
    // The buffer pointer and size are only up to date after a flush.
    std::fflush(trace_file_);
    std::vector<std::string> out;
    std::istringstream in(std::string(trace_buffer_, trace_size_));
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> test_world::trace_events(const std::string& event) {
    std::vector<std::string> out;
    // The closing quote makes the match exact: "log" does not pick up "login".
    const std::string key = "\"event\":\"" + event + "\"";
    for (auto& l : trace_lines()) {
        if (l.find(key) != std::string::npos) {
            out.push_back(l);
        }
    }
    return out;
}

std::vector<std::string> test_world::logged() {
    std::vector<std::string> out;
    for (const auto& line : trace_events("log")) {
        out.push_back(nlohmann::json::parse(line).at("text").get<std::string>());
    }
    return out;
}

} // namespace wj::testing
