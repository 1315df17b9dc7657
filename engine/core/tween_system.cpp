#include "engine/core/tween_system.hpp"

#include "engine/core/easing.hpp"
#include "engine/core/world.hpp"
#include "game/platform/display.hpp"

#include <algorithm>
#include <cmath>

namespace wj {

namespace {
// The signed turn from a to b, the shorter way round.
float shorter_turn(float from, float to) {
    float d = std::fmod(to - from, 360.0f);
    if (d > 180.0f) {
        d -= 360.0f;
    } else if (d < -180.0f) {
        d += 360.0f;
    }
    return d;
}
} // namespace

void tween_system::start(entity& e, component* target, tween_property what, const float (&to)[4], float seconds,
                         double now) {
    tween t{&e, target, e.id(), nullptr, what, seconds, {}, {to[0], to[1], to[2], to[3]}, now};
    switch (what) {
    case tween_property::scale: {
        t.local = &engine_access::local_scale(e);
        const vec3 s = *t.local;
        t.from[0] = s.x;
        t.from[1] = s.y;
        t.from[2] = s.z;
        break;
    }
    case tween_property::local_x:
        t.from[0] = e.local_position().x;
        break;
    case tween_property::local_y:
        t.from[0] = e.local_position().y;
        break;
    case tween_property::position: {
        const vec3 p = e.position();
        t.from[0] = p.x;
        t.from[1] = p.y;
        t.from[2] = p.z;
        break;
    }
    case tween_property::y:
        t.from[0] = e.position().y;
        break;
    case tween_property::local_angles: {
        t.local = &engine_access::local_angles(e);
        const vec3 a = *t.local;
        t.from[0] = a.x;
        t.from[1] = a.y;
        t.from[2] = a.z;
        // Each angle turns the shorter way: aim at the nearest equivalent of the end angle.
        for (int i = 0; i < 3; ++i) {
            t.to[i] = t.from[i] + shorter_turn(t.from[i], to[i]);
        }
        break;
    }
    case tween_property::alpha:
        t.from[0] = static_cast<sprite*>(target)->tint.a;
        break;
    case tween_property::background: {
        const colour c = static_cast<camera*>(target)->background;
        t.from[0] = c.r;
        t.from[1] = c.g;
        t.from[2] = c.b;
        t.from[3] = c.a;
        break;
    }
    }
    if (seconds <= 0.0f) {
        // Duration 0: the end value at once, nothing left running.
        if (what == tween_property::local_angles) {
            std::copy(std::begin(to), std::end(to), t.to);
        }
        apply(t, 1.0f);
        return;
    }
    tweens_.push_back(t);
}

void tween_system::apply(tween& t, float f) {
    // The end is the end value exactly, not from + (to - from).
    auto mix = [&](int i) { return f >= 1.0f ? t.to[i] : t.from[i] + (t.to[i] - t.from[i]) * f; };
    entity& e = *t.e;
    switch (t.what) {
    case tween_property::scale:
        *t.local = {mix(0), mix(1), mix(2)};
        break;
    case tween_property::local_x: {
        vec3 p = e.local_position();
        p.x = mix(0);
        e.set_local_position(p);
        break;
    }
    case tween_property::local_y: {
        vec3 p = e.local_position();
        p.y = mix(0);
        e.set_local_position(p);
        break;
    }
    case tween_property::position:
        e.set_position({mix(0), mix(1), mix(2)});
        break;
    case tween_property::y: {
        vec3 p = e.position();
        p.y = mix(0);
        e.set_position(p);
        break;
    }
    case tween_property::local_angles:
        *t.local = {mix(0), mix(1), mix(2)};
        break;
    case tween_property::alpha:
        static_cast<sprite*>(t.target)->tint.a = mix(0);
        break;
    case tween_property::background:
        static_cast<camera*>(t.target)->background = {mix(0), mix(1), mix(2), mix(3)};
        break;
    }
}

void tween_system::advance(double now) {
    // One pass over the list: each tween still running moves down over those that have ended, so
    // the order of start is kept and the list is read once a frame.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < tweens_.size(); ++i) {
        tween& t = tweens_[i];
        const double elapsed = now - t.start;
        // Begun this frame, it stands at its start value: writing that would undo this frame's
        // step of the older tweens on the same property (a chain that starts a tween every frame
        // would freeze it).
        if (elapsed > 0.0) {
            const float f = static_cast<float>(elapsed / static_cast<double>(t.seconds));
            if (f >= 1.0f - 1e-6f) {
                apply(t, 1.0f);
                continue;
            }
            apply(t, ease_out_quad(std::max(f, 0.0f)));
        }
        if (kept != i) {
            tweens_[kept] = t;
        }
        ++kept;
    }
    tweens_.erase(tweens_.begin() + static_cast<std::ptrdiff_t>(kept), tweens_.end());
}

void tween_system::forget(entity_id e) {
    tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [e](const tween& t) { return t.id == e; }),
                  tweens_.end());
}

void tween_system::forget(const component* c) {
    tweens_.erase(std::remove_if(tweens_.begin(), tweens_.end(), [c](const tween& t) { return t.target == c; }),
                  tweens_.end());
}

} // namespace wj
