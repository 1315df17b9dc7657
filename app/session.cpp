#include "app/session.hpp"

#include "app/wiring.hpp"
#include "engine/core/builtin_components.hpp"
#include "engine/core/random_source.hpp"
#include "engine/services/service_host.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace wj {

std::string default_data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        return std::string(xdg) + "/walljump";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::string(home) + "/.local/share/walljump";
    }
    return "walljump-data";
}

std::string find_assets_dir(const std::string& given) {
    if (!given.empty()) {
        return given;
    }
    if (const char* env = std::getenv("WJ_ASSETS"); env && *env) {
        return env;
    }
    return WJ_ASSETS_DIR;
}

session::session(const options& given) : opts_(given) {
    if (!opts_.replay_file.empty()) {
        // A recording brings its own seed, step and first scene.
        recording r = read_recording(opts_.replay_file);
        for (const auto& w : r.warnings) {
            std::fprintf(stderr, "walljump: %s\n", w.c_str());
        }
        opts_.seed = r.seed;
        opts_.seed_given = true;
        opts_.dt = r.dt;
        if (!r.scene.empty()) {
            opts_.scene = r.scene;
        }
        for (const auto& p : r.presses) {
            taps_.emplace(p.frame, p);
        }
    }
    const options& o = opts_;
    registry_ = std::make_shared<component_registry>();
    register_engine_components(*registry_);
    register_game_components(*registry_);
    library_ = scene_library::load(find_assets_dir(o.assets_dir), *registry_);

    world_ = std::make_unique<world>(registry_);
    world_->make_current();
    world_->set_scene_library(library_);
    world_->set_log_to_stderr(!o.quiet);

    std::uint64_t seed = o.seed;
    if (!o.seed_given) {
        seed = o.headless ? 1 : static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    engine_random().reseed(seed);
    seed_ = seed;

    if (!o.trace_file.empty()) {
        if (o.trace_file == "-") {
            trace_file_ = stdout;
        } else {
            own_trace_file_.reset(std::fopen(o.trace_file.c_str(), "w"));
            if (!own_trace_file_) {
                throw std::runtime_error(o.trace_file + ": cannot be written");
            }
            trace_file_ = own_trace_file_.get();
        }
        trace_ = std::make_unique<trace_writer>(trace_file_);
        world_->set_trace(trace_.get());
    }

    const std::string data_dir = o.data_dir.empty() ? default_data_dir() : o.data_dir;
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    store_ = std::make_unique<kv_store>(open_store_backend(*world_, data_dir));
    world_->set_store(store_.get());

    physics_ = make_physics(*world_);
    world_->set_physics(physics_.get());
    services_ = wire_services(*world_, o, data_dir);
    wire_trace_probes(*world_);

    if (o.bot) {
        bot_ = std::make_unique<bot>(o.bot_skill, seed_);
    }
    if (!o.taps_file.empty()) {
        for (const auto& p : read_taps(o.taps_file)) {
            taps_.emplace(p.frame, p);
        }
    }

    if (!o.record_file.empty()) {
        record_ = std::make_unique<recording_writer>(o.record_file, seed_, o.dt, o.scene);
    }

    if (!o.scene.empty()) {
        world_->load_scene_now(o.scene);
    } else {
        const std::string* first = library_->scene_at(0);
        if (!first) {
            throw std::runtime_error("no scene at build index 0 (assets/scenes/build.json)");
        }
        world_->load_scene_now(*first);
    }
}

session::~session() {
    if (world_) {
        world_->make_current();
        save_store();
        services_.reset();
        world_->set_physics(nullptr);
        physics_.reset();
        world_.reset();
    }
    if (trace_file_) {
        std::fflush(trace_file_);
    }
}

void session::queue(vec2 at) {
    world_->queue_press(at);
    if (record_) {
        record_->press(frames_run_, at);
    }
}

void session::save_store() {
    if (store_ && store_->dirty()) {
        store_->save();
    }
}

void session::press_at(vec2 world_point) {
    queue(world_point);
}

void session::frame() {
    world_->make_current();
    auto range = taps_.equal_range(frames_run_);
    for (auto it = range.first; it != range.second; ++it) {
        const scripted_press& p = it->second;
        if (p.tag.empty()) {
            queue(p.at);
        } else {
            auto found = world_->find_with_tag(p.tag);
            if (found.empty()) {
                world_->log("taps: no active entity tagged \"" + p.tag + "\" at frame " + std::to_string(p.frame));
            } else {
                const vec3 pos = found.front()->position();
                queue({pos.x, pos.y});
            }
        }
    }
    if (bot_) {
        if (auto at = bot_->think(*world_)) {
            queue(*at);
        }
    }
    world_->step(opts_.dt);
    ++frames_run_;
}

bool session::finished() const {
    if (opts_.frames) {
        return frames_run_ >= *opts_.frames;
    }
    if (opts_.seconds) {
        return static_cast<double>(frames_run_) * opts_.dt >= *opts_.seconds - 1e-9;
    }
    return false;
}

} // namespace wj
