#include "app/bot.hpp"

#include "engine/core/easing.hpp"
#include "game/run/ButtonScript.hpp"
#include "game/run/Global.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>

namespace wj {

namespace {
constexpr float wall_x = 4.45f;
constexpr float leap_seconds = 0.36f;
constexpr float rest_height = -5.23f;
constexpr float hop_height = -4.5f;
constexpr float hop_seconds = 0.16f;

// The character's height `t` seconds into a leap: up the hop, then down again.
float height_after(float t) {
    if (t < hop_seconds) {
        return rest_height + (hop_height - rest_height) * ease_out_quad(t / hop_seconds);
    }
    const float down = std::fmin((t - hop_seconds) / hop_seconds, 1.0f);
    return hop_height + (rest_height - hop_height) * ease_out_quad(down);
}

// Seconds a leap from `from_x` to the other wall takes to reach `x`.
float time_to_reach(float from_x, float x) {
    const float to_x = from_x < 0.0f ? wall_x : -wall_x;
    float p = (x - from_x) / (to_x - from_x);
    p = std::fmin(std::fmax(p, 0.0f), 1.0f);
    // Inverse of the leap's easing, t(2 - t) = p.
    const float u = 1.0f - std::sqrt(1.0f - p);
    return leap_seconds * u;
}

// Whether a component is a button: a ButtonScript or a kind made from it. The bot asks it of the
// components in play every frame between runs, and the answer depends on the component's kind
// alone, so each kind's answer is kept in a small table found by the kind's address; two kinds
// that share a place there only cost a cast again.
bool is_button(component* c) {
    struct kind_answer {
        const std::type_info* kind = nullptr;
        bool button = false;
    };
    constexpr int place_bits = 10;
    thread_local std::array<kind_answer, std::size_t{1} << place_bits> answers{};
    const std::type_info* kind = &typeid(*c);
    // The address's bits spread over the table's places (multiplying by 2^64 over the golden ratio).
    const std::uint64_t spread =
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(kind)) * 0x9e3779b97f4a7c15u;
    kind_answer& answer = answers[spread >> (64 - place_bits)];
    if (answer.kind != kind) {
        answer = {kind, dynamic_cast<ButtonScript*>(c) != nullptr};
    }
    return answer.button;
}

bool has_arrow_at(world& w, float y) {
    bool found = false;
    w.for_each_with_tag("arrow", [&](entity& a) { found = found || a.position().y == y; });
    return found;
}
} // namespace

bot::bot(float skill, std::uint64_t seed) : skill_(skill), random_(seed ^ 0x5bd1e995u) {}

std::optional<vec2> bot::think(world& w) {
    const double now = w.real_time();
    entity* character = nullptr;
    w.for_each_with_tag("Player", [&](entity& e) { character = character ? character : &e; });
    if (!character) {
        // Between runs: press the start or retry control after a short look at the scores.
        auto* button = static_cast<ButtonScript*>(w.find_first_component(is_button));
        if (!button) {
            button_seen_at_ = -1.0;
            return std::nullopt;
        }
        if (button_seen_at_ < 0.0) {
            button_seen_at_ = now;
        }
        if (now - button_seen_at_ < 1.5) {
            return std::nullopt;
        }
        button_seen_at_ = -1.0;
        const vec3 p = button->self().position();
        return vec2{p.x, p.y};
    }
    button_seen_at_ = -1.0;
    const vec3 at = character->position();
    const bool on_wall = std::fabs(at.x) > wall_x - 0.05f;
    // A press shows only from the next frame on: give each leap time to leave the wall.
    if (!on_wall || Global::speed <= 0.0f || (last_press_ >= 0.0 && now - last_press_ < leap_seconds)) {
        return std::nullopt;
    }
    // The lowest ring part the character has not yet passed.
    entity* next = nullptr;
    w.for_each_with_tag("rings", [&](entity& r) {
        const vec3 p = r.position();
        if (p.y > at.y - 0.3f && (!next || p.y < next->position().y)) {
            next = &r;
        }
    });
    if (!next) {
        return std::nullopt;
    }
    const vec3 ring = next->position();
    if (next->id() != planned_ring_) {
        planned_ring_ = next->id();
        // A person reacts a little late, and now and then lets a ring go.
        hesitate_until_ = now + static_cast<double>((1.0f - skill_) * random_.next_float(0.0f, 0.2f));
        letting_go_ = random_.next_float(0.0f, 1.0f) < (1.0f - skill_) * 0.3f;
    }
    if (letting_go_ || now < hesitate_until_) {
        return std::nullopt;
    }
    const float lead = time_to_reach(at.x, ring.x);
    // A press moves the character from the frame after it lands; by then the ring is one step
    // lower.
    const float delay = w.frame_time();
    const float seconds_away = (ring.y - height_after(lead)) / Global::speed - delay;
    // An arrowed ring is crossed only the way its name allows.
    if (has_arrow_at(w, ring.y)) {
        const std::string& name = next->name();
        const bool towards_plus = name.find("Part1") != std::string::npos;
        const bool towards_minus = !towards_plus && name.find("Part2") != std::string::npos;
        const bool wrong_wall = (towards_plus && at.x > 0.0f) || (towards_minus && at.x < 0.0f);
        if (wrong_wall) {
            // Change walls while there is time for a full leap and the real one after it.
            if (seconds_away > leap_seconds + 0.25f + time_to_reach(-at.x, ring.x)) {
                last_press_ = now;
                return vec2{at.x, at.y};
            }
            return std::nullopt;
        }
    }
    if (seconds_away <= lead) {
        last_press_ = now;
        return vec2{at.x, at.y};
    }
    return std::nullopt;
}

} // namespace wj
