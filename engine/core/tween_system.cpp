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

inline void tween_system::apply(tween& t, const tween_owner& o, float f) {
    // The end is the end value exactly, not from + (to - from).
    auto mix = [&](int i) { return f >= 1.0f ? t.to[i] : t.from[i] + (t.to[i] - t.from[i]) * f; };
    switch (t.what) {
    case tween_property::scale:
    case tween_property::local_angles:
        *static_cast<vec3*>(t.where) = {mix(0), mix(1), mix(2)};
        break;
    case tween_property::local_x: {
        auto& e = *static_cast<entity*>(t.where);
        vec3 p = e.local_position();
        p.x = mix(0);
        e.set_local_position(p);
        break;
    }
    case tween_property::local_y: {
        auto& e = *static_cast<entity*>(t.where);
        vec3 p = e.local_position();
        p.y = mix(0);
        e.set_local_position(p);
        break;
    }
    case tween_property::position:
        static_cast<entity*>(t.where)->set_position({mix(0), mix(1), mix(2)});
        break;
    case tween_property::y: {
        auto& e = *static_cast<entity*>(t.where);
        vec3 p = e.position();
        p.y = mix(0);
        e.set_position(p);
        break;
    }
    case tween_property::alpha:
        *static_cast<float*>(t.where) = mix(0);
        break;
    case tween_property::background: {
        const float a = f >= 1.0f ? o.to_last : o.from_last + (o.to_last - o.from_last) * f;
        *static_cast<colour*>(t.where) = {mix(0), mix(1), mix(2), a};
        break;
    }
    }
}

void tween_system::start(entity& e, component* target, tween_property what, const float (&to)[4], float seconds,
                         double now) {
    tween t{now, seconds, what, true, &e, {}, {to[0], to[1], to[2]}};
    tween_owner o{e.id(), target, 0.0f, to[3]};
    auto read3 = [&t](vec3 v) {
        t.from[0] = v.x;
        t.from[1] = v.y;
        t.from[2] = v.z;
    };
    switch (what) {
    case tween_property::scale:
        t.where = &engine_access::local_scale(e);
        read3(engine_access::local_scale(e));
        break;
    case tween_property::local_x:
        t.from[0] = e.local_position().x;
        break;
    case tween_property::local_y:
        t.from[0] = e.local_position().y;
        break;
    case tween_property::position:
        read3(e.position());
        break;
    case tween_property::y:
        t.from[0] = e.position().y;
        break;
    case tween_property::local_angles:
        t.where = &engine_access::local_angles(e);
        read3(engine_access::local_angles(e));
        // Each angle turns the shorter way: aim at the nearest equivalent of the end angle.
        if (seconds > 0.0f) {
            for (int i = 0; i < 3; ++i) {
                t.to[i] = t.from[i] + shorter_turn(t.from[i], to[i]);
            }
        }
        break;
    case tween_property::alpha:
        t.where = &static_cast<sprite*>(target)->tint.a;
        t.from[0] = static_cast<sprite*>(target)->tint.a;
        break;
    case tween_property::background: {
        auto& c = static_cast<camera*>(target)->background;
        t.where = &c;
        t.from[0] = c.r;
        t.from[1] = c.g;
        t.from[2] = c.b;
        o.from_last = c.a;
        break;
    }
    }
    if (seconds <= 0.0f) {
        // Duration 0: the end value at once (the angles exactly as asked), nothing left running.
        apply(t, o, 1.0f);
        return;
    }
    tweens_.push_back(t);
    owners_.push_back(o);
    ++running_;
}

void tween_system::advance(double now) {
    // What a tween writes is somewhere else in memory for each one (tweens run in the order they
    // were started): ask for it a few tweens ahead, so that the writes do not wait one by one.
    constexpr std::size_t ahead = 16;
    const std::size_t n = tweens_.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + ahead < n) {
            __builtin_prefetch(tweens_[i + ahead].where, 1);
        }
        tween& t = tweens_[i];
        if (!t.running) {
            continue;
        }
        const double elapsed = now - t.start;
        // Begun this frame, it stands at its start value: writing that would undo this frame's
        // step of the older tweens on the same property (a chain that starts a tween every frame
        // would freeze it).
        if (elapsed <= 0.0) {
            continue;
        }
        const float f = static_cast<float>(elapsed / static_cast<double>(t.seconds));
        if (f >= 1.0f - 1e-6f) {
            apply(t, owners_[i], 1.0f);
            end(i);
            continue;
        }
        apply(t, owners_[i], ease_out_quad(std::max(f, 0.0f)));
    }
    if (3 * (tweens_.size() - running_) > tweens_.size()) {
        close_gaps();
    }
}

void tween_system::end(std::size_t i) {
    tweens_[i].running = false;
    --running_;
}

void tween_system::close_gaps() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < tweens_.size(); ++i) {
        if (tweens_[i].running) {
            tweens_[kept] = tweens_[i];
            owners_[kept] = owners_[i];
            ++kept;
        }
    }
    tweens_.resize(kept);
    owners_.resize(kept);
}

void tween_system::forget(entity_id e) {
    for (std::size_t i = 0; i < owners_.size(); ++i) {
        if (owners_[i].id == e && tweens_[i].running) {
            end(i);
        }
    }
}

void tween_system::forget(const component* c) {
    for (std::size_t i = 0; i < owners_.size(); ++i) {
        if (owners_[i].target == c && tweens_[i].running) {
            end(i);
        }
    }
}

void tween_system::clear() {
    tweens_.clear();
    owners_.clear();
    running_ = 0;
}

} // namespace wj
