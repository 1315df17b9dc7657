/*
 * Fills a component registry with the engine's component kinds, so that a scene can name a kind
 * and set its fields by key. Each kind is added under its scene name; a plain field is then bound
 * to a member pointer, while a field that needs a check or a conversion gets a small setter. The
 * setters turn words into enum values or refuse a value by throwing scene_error. The colliders
 * share one helper for the fields they have in common.
 */
#include "engine/core/builtin_components.hpp"

#include "engine/core/scene_files.hpp"
#include "engine/core/trace.hpp"
#include "game/platform/animation.hpp"
#include "game/platform/audio.hpp"
#include "game/platform/display.hpp"
#include "game/platform/physics.hpp"

namespace wj {

namespace {
// Adds the fields the four collider kinds share, so that a new common field is written once. It
// takes the entry by reference and adds to it, leaving the caller to add the shape's own fields.
// "enabled" goes through set_enabled instead of a member pointer, so whatever that method does on
// a change also happens when a scene sets the field.
template <class T> void collider_fields(component_registry::entry<T>& e) {
    e.field("trigger", &collider::trigger).field("offset", &collider::offset);
    e.field("press_only", &collider::press_only);
    e.field("pressable", &collider::pressable);
    e.custom("enabled", field_type::boolean, [](T& c, field_value&& v) { c.set_enabled(std::get<bool>(v)); });
}
} // namespace

void register_engine_components(component_registry& registry) {
    // The quoted keys are the vocabulary of scene files: changing one breaks the scenes that use
    // it, while a C++ member can be renamed freely as long as its key stays.
    registry.add<sprite>("sprite")
        .field("art", &sprite::art)
        .field("untinted_art", &sprite::untinted_art)
        .field("tint", &sprite::tint)
        .field("order", &sprite::order)
        .field("flip_x", &sprite::flip_x)
        .field("flip_y", &sprite::flip_y)
        .field("size", &sprite::size);
    registry.add<line_display>("line")
        .field("width", &line_display::width)
        .field("tint", &line_display::tint)
        .field("end_tint", &line_display::end_tint)
        .field("order", &line_display::order);
    registry.add<text_display>("text")
        .field("size", &text_display::size)
        .field("tint", &text_display::tint)
        .field("outline", &text_display::outline)
        .field("order", &text_display::order)
        .custom("content", field_type::text,
                [](text_display& t, field_value&& v) { t.set_text(std::get<std::string>(v)); })
        .custom("align", field_type::text, [](text_display& t, field_value&& v) {
            // The match is exact, so "Left" or "center" is refused. A refused word leaves the
            // alignment as it was, since the throw comes before any assignment.
            const auto& a = std::get<std::string>(v);
            if (a == "left") {
                t.align = text_align::left;
            } else if (a == "right") {
                t.align = text_align::right;
            } else if (a == "centre") {
                t.align = text_align::centre;
            } else {
                throw scene_error("align is left, centre or right, not \"" + a + "\"");
            }
        });
    registry.add<camera>("camera")
        .field("half_height", &camera::half_height)
        .field("background", &camera::background)
        .field("main", &camera::main);
    registry.add<animator>("animator").field("rules", &animator::rules);

    // The entry is kept in a named variable because collider_fields takes a non-const reference,
    // which cannot bind to the temporary a chained call would give.
    auto box = registry.add<box_collider>("box_collider");
    collider_fields(box);
    box.field("size", &box_collider::size);
    auto polygon = registry.add<polygon_collider>("polygon_collider");
    collider_fields(polygon);
    polygon.field("points", &polygon_collider::points);
    auto circle = registry.add<circle_collider>("circle_collider");
    collider_fields(circle);
    circle.field("radius", &circle_collider::radius);
    auto edge = registry.add<edge_collider>("edge_collider");
    collider_fields(edge);
    edge.field("points", &edge_collider::points);

    registry.add<rigid_body>("rigid_body")
        .field("mass", &rigid_body::mass)
        .field("gravity_scale", &rigid_body::gravity_scale)
        .field("linear_drag", &rigid_body::linear_drag)
        .field("angular_drag", &rigid_body::angular_drag)
        .custom("kind", field_type::text, [](rigid_body& b, field_value&& v) {
            const auto& k = std::get<std::string>(v);
            if (k == "dynamic") {
                b.kind = body_kind::dynamic;
            } else if (k == "kinematic") {
                b.kind = body_kind::kinematic;
            } else if (k == "fixed") {
                b.kind = body_kind::fixed;
            } else {
                throw scene_error("a body is dynamic, kinematic or fixed, not \"" + k + "\"");
            }
        });

    registry.add<sound_cue>("sound_cue")
        .custom("name", field_type::text,
                [](sound_cue& s, field_value&& v) {
                    s.name = std::get<std::string>(v);
                    if (s.name.empty()) {
                        throw scene_error("a sound cue needs the name of an effect");
                    }
                })
        .field("on_create", &sound_cue::play_on_create)
        .field("on_press", &sound_cue::play_on_press)
        .field("on_first_frame", &sound_cue::play_on_first_frame)
        .custom("volume", field_type::number, [](sound_cue& s, field_value&& v) {
            const float volume = std::get<float>(v);
            // The test is written as "not inside the range" so that NaN is refused too: both
            // comparisons are false for NaN, and the negation makes that a throw. The ends count
            // as inside, so 0 and 1 are accepted.
            if (!(volume >= 0.0f && volume <= 1.0f)) {
                throw scene_error("a sound cue's volume is from 0 to 1, not " + float_text(volume));
            }
            s.volume = volume;
        });
}

} // namespace wj
