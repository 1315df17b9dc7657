// The platform headers' free functions, acting on the current world.

#include "engine/core/kv_store.hpp"
#include "engine/core/player_controls.hpp"
#include "engine/core/random_source.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/tween_system.hpp"
#include "engine/core/world.hpp"
#include "platform/animation.hpp"
#include "platform/audio.hpp"
#include "platform/display.hpp"
#include "platform/frame_loop.hpp"
#include "platform/kv_store.hpp"
#include "platform/log.hpp"
#include "platform/physics.hpp"
#include "platform/random.hpp"
#include "platform/scene_graph.hpp"
#include "platform/scenes.hpp"
#include "platform/tweens.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace wj {

// ---- frame loop ------------------------------------------------------------------------------

double game_time() {
    return world::current().game_time();
}
double real_time() {
    return world::current().real_time();
}
float frame_time() {
    return world::current().frame_time();
}
std::int64_t frame_number() {
    return world::current().frame_number();
}

void call_after(entity& owner, double seconds, std::function<void()> fn) {
    world::current().call_after(owner, seconds, std::move(fn));
}

void post_to_main_thread(std::function<void()> fn) {
    world::current().post_to_main_thread(std::move(fn));
}

namespace {
// The one slot that both functions below share. As a function-local static it is built on first
// use, so a receiver can be set even during static initialisation.
std::function<void(std::string_view)>& pause_receiver() {
    static std::function<void(std::string_view)> receiver;
    return receiver;
}
} // namespace

// Replaces the previous receiver. An empty function clears the slot, and requests are logged
// again.
void set_pause_receiver(std::function<void(std::string_view reason)> receiver) {
    pause_receiver() = std::move(receiver);
}

void request_pause(std::string_view reason) {
    // An empty std::function tests false. Only the logging branch touches the current world.
    if (auto& receiver = pause_receiver()) {
        receiver(reason);
    } else {
        world::current().log("pause asked for (" + std::string(reason) + "), but nothing here can pause");
    }
}

namespace detail {
// Only notes in the coroutine's promise what it waits for. Since this returns void, the coroutine
// stays suspended and control goes back to whoever resumed it.
void wait_awaiter::await_suspend(routine::handle h) const noexcept {
    world& w = world::current();
    auto& p = h.promise();
    p.waiting = kind;
    p.wait_frame = w.frame_number();
    // Every kind other than game_time is measured on the real clock. A game-time wait of 0.5 begun
    // at 12.0 gets a wake_at of 12.5.
    p.wake_at = (kind == wait_kind::game_time ? w.game_time() : w.real_time()) + seconds;
}
} // namespace detail

// ---- scene graph -----------------------------------------------------------------------------

entity* spawn(const blueprint& what, vec3 position, vec3 angles) {
    // The pointers refer to this call's own parameters, so they are valid only until it returns.
    // The overload below passes null, which keeps "no placement given" distinct from a position of
    // zero.
    return world::current().spawn(what, &position, &angles);
}
entity* spawn(const blueprint& what) {
    return world::current().spawn(what, nullptr, nullptr);
}
void destroy(entity& e) {
    world::current().destroy(e);
}
void destroy(component& c) {
    world::current().destroy(c);
}
std::vector<entity*> find_with_tag(std::string_view tag) {
    return world::current().find_with_tag(tag);
}
entity* find_entity(entity_id id) {
    return world::current().find(id);
}
void keep_across_scenes(entity& e) {
    world::current().keep_across_scenes(e);
}
namespace detail {
component* find_first_component(bool (*match)(component*)) {
    return world::current().find_first_component(match);
}
} // namespace detail

// ---- scenes ----------------------------------------------------------------------------------

void load_scene(std::string_view name) {
    world::current().request_scene(std::string(name));
}
void load_scene(int build_index) {
    world::current().request_scene(build_index);
}
const std::string& active_scene_name() {
    return world::current().scene_name();
}

// ---- store, random, log ----------------------------------------------------------------------

int store_get_int(std::string_view key, int fallback) {
    kv_store* s = world::current().store();
    // Without a store every key reads as its fallback.
    return s ? s->get_int(key, fallback) : fallback;
}
void store_set_int(std::string_view key, int value) {
    world& w = world::current();
    // Traced before the write and whether or not there is a store, so the trace shows what the
    // game asked to keep.
    if (w.trace()) {
        w.trace()->event("store").field("key", key).field("value", value);
    }
    if (w.store()) {
        w.store()->set_int(key, value);
    }
}
void store_save() {
    if (kv_store* s = world::current().store()) {
        s->save();
    }
}

int random_int(int lo, int hi) {
    return engine_random().next_int(lo, hi);
}
float random_float(float lo, float hi) {
    return engine_random().next_float(lo, hi);
}

void log_info(std::string_view text) {
    world::current().log(text);
}

// ---- display, animation, physics data ---------------------------------------------------------

void line_display::set_vertices(const vec3* first, std::size_t count) {
    // The vertex count is fixed here: with 3 vertices held, a count of 5 copies the first 3, and a
    // count of 2 leaves the third as it was.
    const std::size_t n = std::min(count, vertices_.size());
    std::copy(first, first + n, vertices_.begin());
}

void text_display::set_text(std::string_view text) {
    // Setting the same text again neither raises the revision nor adds a trace event, so callers
    // may set it every frame.
    if (text == text_) {
        return;
    }
    text_.assign(text);
    ++revision_;
    world* w = world::current_or_null();
    // The text is already stored by now; only the trace needs a world and an owner. The owner is
    // tested before self() is used.
    if (w && w->trace() && owner()) {
        w->trace()->event("text").field("name", self().name()).field("text", text_);
    }
}

camera* main_camera() {
    // The downcast holds because the match accepts only components that dynamic_cast has shown to
    // be cameras; a null result stays null.
    return static_cast<camera*>(detail::find_first_component([](component* c) {
        auto* cam = dynamic_cast<camera*>(c);
        return cam != nullptr && cam->main;
    }));
}

void animator::set_int(std::string_view name, int value) {
    for (auto& [k, v] : values_) {
        if (k == name) {
            v = value;
            return;
        }
    }
    values_.emplace_back(std::string(name), value);
}

// A parameter never set reads as 0, so a rule that asks for 0 matches it too.
int animator::get_int(std::string_view name) const {
    for (const auto& [k, v] : values_) {
        if (k == name) {
            return v;
        }
    }
    return 0;
}

// Runs through all the rules without stopping, so a later match overrides an earlier one. If rules
// 1 and 3 both match, the art of rule 3 is returned; with no match the view is empty.
std::string_view animator::chosen_art() const {
    std::string_view art;
    for (const auto& r : rules) {
        if (get_int(r.parameter) == r.value) {
            art = r.art;
        }
    }
    return art;
}

// The search starts at the collider's own entity and climbs through the parents, so the nearest
// body wins. Null means there is none up to the root.
rigid_body* collider::attached_body() const {
    for (entity* e = &self(); e; e = e->parent()) {
        if (auto* rb = e->get<rigid_body>()) {
            return rb;
        }
    }
    return nullptr;
}

// The entity that carries the body, which may be an ancestor; a collider without a body answers
// with its own entity.
entity& collider::body_entity() const {
    rigid_body* rb = attached_body();
    return rb ? rb->self() : self();
}

// ---- sound -----------------------------------------------------------------------------------

void play_sound(std::string_view name, float volume) {
    world::current().play_sound(name, volume);
}

bool sound_muted() {
    // Any value but 0 counts as muted; a missing key or store means sound is on.
    return store_get_int(muted_key, 0) != 0;
}

void set_sound_muted(bool muted, std::string_view reason) {
    world& w = world::current();
    // Goes through store_set_int, so a "store" event comes before the "mute" event in the trace.
    // No save is asked for here.
    store_set_int(muted_key, muted ? 1 : 0);
    if (w.trace()) {
        w.trace()->event("mute").field("reason", reason).field("state", muted ? "muted" : "sound");
    }
}

// ---- tweens ----------------------------------------------------------------------------------

float ease_out_quad(float t) {
    // Fast at first, slowing to a stop: 0 gives 0, 0.5 gives 0.75 and 1 gives 1. The input is not
    // clamped, and past 1 the curve falls again.
    return t * (2.0f - t);
}

namespace {
// Every tween passes four floats, with unused places filled with 0. A null target means the
// property belongs to the entity itself, not to one of its components. The start is stamped in
// game time.
void start_tween(entity& e, component* target, tween_property what, const float (&to)[4], float seconds) {
    world& w = world::current();
    w.tweens().start(e, target, what, to, seconds, w.game_time());
}
} // namespace

void tween_scale(entity& e, float to, float seconds) {
    // One factor for all three axes, so the scale ends uniform whatever it was before.
    start_tween(e, nullptr, tween_property::scale, {to, to, to, 0.0f}, seconds);
}
void tween_local_x(entity& e, float to, float seconds) {
    start_tween(e, nullptr, tween_property::local_x, {to, 0.0f, 0.0f, 0.0f}, seconds);
}
void tween_local_y(entity& e, float to, float seconds) {
    start_tween(e, nullptr, tween_property::local_y, {to, 0.0f, 0.0f, 0.0f}, seconds);
}
void tween_position(entity& e, vec3 to, float seconds) {
    start_tween(e, nullptr, tween_property::position, {to.x, to.y, to.z, 0.0f}, seconds);
}
void tween_y(entity& e, float to, float seconds) {
    start_tween(e, nullptr, tween_property::y, {to, 0.0f, 0.0f, 0.0f}, seconds);
}
void tween_local_angles(entity& e, vec3 to, float seconds) {
    start_tween(e, nullptr, tween_property::local_angles, {to.x, to.y, to.z, 0.0f}, seconds);
}
void tween_alpha(sprite& s, float to, float seconds) {
    start_tween(s.self(), &s, tween_property::alpha, {to, 0.0f, 0.0f, 0.0f}, seconds);
}
void tween_background(camera& c, colour to, float seconds) {
    // The one tween here that uses all four places, the last for the colour's alpha.
    start_tween(c.self(), &c, tween_property::background, {to.r, to.g, to.b, to.a}, seconds);
}

} // namespace wj
