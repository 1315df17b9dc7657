#include "app/session.hpp"

#include "app/wiring.hpp"
#include "engine/core/builtin_components.hpp"
#include "engine/core/random_source.hpp"
#include "engine/services/service_host.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wj {

std::vector<scripted_press> read_taps(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error(path + ": cannot be read");
    }
    std::vector<scripted_press> out;
    std::string text;
    int line_no = 0;
    while (std::getline(in, text)) {
        ++line_no;
        if (auto hash = text.find('#'); hash != std::string::npos) {
            text.erase(hash);
        }
        std::istringstream line(text);
        scripted_press p;
        if (!(line >> p.frame)) {
            std::string rest;
            if (std::istringstream(text) >> rest) {
                throw std::runtime_error(path + ": line " + std::to_string(line_no) +
                                         ": wants FRAME X Y or FRAME @TAG");
            }
            continue;
        }
        std::string first;
        if (!(line >> first)) {
            throw std::runtime_error(path + ": line " + std::to_string(line_no) + ": a frame without a place");
        }
        if (first[0] == '@') {
            p.tag = first.substr(1);
        } else {
            float y = 0;
            try {
                p.at.x = std::stof(first);
            } catch (...) {
                throw std::runtime_error(path + ": line " + std::to_string(line_no) + ": x is not a number");
            }
            if (!(line >> y)) {
                throw std::runtime_error(path + ": line " + std::to_string(line_no) + ": y is missing");
            }
            p.at.y = y;
            // std::stof takes "nan" and "inf", which are no place on the screen.
            if (!std::isfinite(p.at.x) || !std::isfinite(p.at.y)) {
                throw std::runtime_error(path + ": line " + std::to_string(line_no) + ": x and y are finite numbers");
            }
        }
        if (p.frame < 0) {
            throw std::runtime_error(path + ": line " + std::to_string(line_no) + ": a frame is 0 or more");
        }
        out.push_back(p);
    }
    return out;
}

recording read_recording(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error(path + ": cannot be read");
    }
    recording r;
    std::string text;
    int line_no = 0;
    auto bad = [&](const std::string& what) {
        return std::runtime_error(path + ": line " + std::to_string(line_no) + ": " + what);
    };
    while (std::getline(in, text)) {
        ++line_no;
        std::istringstream line(text);
        std::string word;
        if (!(line >> word)) {
            continue;
        }
        if (line_no == 1) {
            int version = 0;
            if (word != "walljump-recording" || !(line >> version) || version != 1) {
                throw bad("not a walljump recording (version 1)");
            }
        } else if (word == "seed") {
            if (!(line >> r.seed)) {
                throw bad("seed wants a number");
            }
        } else if (word == "dt") {
            // The same range as --dt: NaN fails the test too.
            if (!(line >> r.dt) || !(r.dt > 0.0f && r.dt <= 0.25f)) {
                throw bad("dt wants seconds above 0 and at most 0.25");
            }
        } else if (word == "scene") {
            line >> r.scene;
        } else if (word == "press") {
            scripted_press p;
            if (!(line >> p.frame >> p.at.x >> p.at.y)) {
                throw bad("press wants FRAME X Y");
            }
            if (p.frame < 0) {
                throw bad("a frame is 0 or more");
            }
            r.presses.push_back(p);
        } else {
            throw bad("unknown line \"" + word + "\"");
        }
    }
    if (line_no == 0) {
        throw std::runtime_error(path + ": empty recording");
    }
    return r;
}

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
            trace_file_ = std::fopen(o.trace_file.c_str(), "w");
            if (!trace_file_) {
                throw std::runtime_error(o.trace_file + ": cannot be written");
            }
            own_trace_file_ = true;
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
        record_ = std::fopen(o.record_file.c_str(), "w");
        if (!record_) {
            throw std::runtime_error(o.record_file + ": cannot be written");
        }
        std::fprintf(record_, "walljump-recording 1\nseed %llu\ndt %.9g\n", static_cast<unsigned long long>(seed_),
                     static_cast<double>(o.dt));
        if (!o.scene.empty()) {
            std::fprintf(record_, "scene %s\n", o.scene.c_str());
        }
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
    if (own_trace_file_) {
        std::fclose(trace_file_);
    }
    if (record_) {
        std::fclose(record_);
    }
}

void session::queue(vec2 at) {
    world_->queue_press(at);
    if (record_) {
        std::fprintf(record_, "press %lld %.9g %.9g\n", static_cast<long long>(frames_run_), static_cast<double>(at.x),
                     static_cast<double>(at.y));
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
