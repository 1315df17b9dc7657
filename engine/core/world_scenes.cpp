// The world's scenes (loading at once or at the end of a frame), its log, its sounds, and the
// trace lines it stamps with its frame and time.

#include "engine/core/world.hpp"

#include "engine/core/kv_store.hpp"
#include "engine/core/player_controls.hpp"
#include "engine/core/scene_files.hpp"
#include "engine/core/trace.hpp"

#include <cstdio>

namespace wj {

// ---- scenes ----------------------------------------------------------------------------------

void world::set_scene_library(std::shared_ptr<scene_library> library) {
    library_ = std::move(library);
}

void world::request_scene(std::string name) {
    pending_scene_ = std::move(name);
    scene_pending_ = true;
}

void world::request_scene(int build_index) {
    const std::string* name = library_ ? library_->scene_at(build_index) : nullptr;
    if (!name) {
        log("no scene at build index " + std::to_string(build_index));
        return;
    }
    request_scene(*name);
}

void world::unload_scene() {
    for (auto& e : owned_) {
        auto it = by_id_.find(e->id());
        if (it != by_id_.end() && !e->parent() && !it->second.kept) {
            mark_dying(*e);
            free_entity(*e, false);
        }
    }
    dying_entities_.clear();
    dying_components_.clear();
    drop_freed();
    delayed_.erase(std::remove_if(delayed_.begin(), delayed_.end(),
                                  [this](const delayed_call& d) { return find(d.owner) == nullptr; }),
                   delayed_.end());
}

void world::load_scene_now(const std::string& name) {
    const scene_desc* desc = library_ ? library_->scene(name) : nullptr;
    if (!desc) {
        throw scene_error("no scene named \"" + name + "\"");
    }
    unload_scene();
    for (auto& fn : scene_start_) {
        fn(desc->name);
    }
    scene_name_ = desc->name;
    if (trace_) {
        trace_event("scene").field("name", scene_name_);
    }
    instantiate(desc->entities, desc->path, nullptr, nullptr);
}

void world::do_scene_load() {
    scene_pending_ = false;
    std::string name = std::move(pending_scene_);
    pending_scene_.clear();
    try {
        load_scene_now(name);
    } catch (const std::exception& e) {
        log(std::string("scene load failed: ") + e.what());
    }
}

void world::report_run_end(std::string_view cause) {
    ++run_ends_;
    for (auto& fn : run_end_) {
        fn(cause);
    }
}

void world::set_clock(clock_reading at) {
    clocks_.frame = at.frame;
    clocks_.game_time = at.time;
    clocks_.real_time = at.time;
    stepped_once_ = true;
}

// ---- log -------------------------------------------------------------------------------------

void world::log(std::string_view text) {
    if (log_to_stderr_) {
        std::fprintf(stderr, "[walljump] %.*s\n", static_cast<int>(text.size()), text.data());
    }
    if (trace_) {
        trace_event("log").field("text", text);
    }
}

void world::play_sound(std::string_view name, float volume) {
    if (trace_) {
        trace_event("sound").field("name", name);
    }
    // The player's sound choice holds for every output, the window's and the page's alike.
    if (sound_sink_ && !(store_ && store_->get_int(muted_key, 0) != 0)) {
        sound_sink_(name, volume);
    }
}

void world::report_fault(std::exception_ptr fault, std::string_view where) {
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        log(std::string("fault in a ") + std::string(where) + ": " + e.what());
    } catch (...) {
        log(std::string("fault in a ") + std::string(where));
    }
}

// ---- trace -------------------------------------------------------------------------------------

trace_writer::line world::trace_event(std::string_view name) {
    return trace_->event(clocks_.frame, clocks_.game_time, name);
}

void world::set_store(kv_store* store) {
    // The store may go before the world (a session that fails half-way), so the world never
    // touches it when it goes itself; a store set aside here is still alive.
    if (store_ != nullptr && store_ != store) {
        store_->on_save({});
    }
    store_ = store;
    if (store_ != nullptr) {
        store_->on_save([this] {
            if (trace_ != nullptr) {
                trace_event("save");
            }
        });
    }
}
} // namespace wj
