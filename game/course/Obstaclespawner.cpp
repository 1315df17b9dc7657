#include "course/Obstaclespawner.hpp"

#include "platform/random.hpp"
#include "platform/tuning.hpp"
#include "run/Global.hpp"

#include <array>
#include <cstddef>

namespace wj {

namespace {

struct coin_spot {
    float x;
    float above; // height above the cycle's base height
};

struct coin_pattern {
    std::size_t count;
    std::array<coin_spot, 6> spots;
};

// The coin pickup recognises exactly these x values to place its bonus indication, so they are
// written once here as single-precision constants and never computed.
constexpr float left_wall = -4.4f;
constexpr float right_wall = 4.4f;
constexpr float centre_left = -0.6f;
constexpr float centre_right = 0.6f;

// Patterns 1 to 5, coins in placing order.
constexpr std::array<coin_pattern, 5> coin_patterns{{
    {4, {{{left_wall, 4.0f}, {left_wall, 5.0f}, {left_wall, 6.0f}, {left_wall, 7.0f}}}},
    {4, {{{right_wall, 4.0f}, {right_wall, 5.0f}, {right_wall, 6.0f}, {right_wall, 7.0f}}}},
    {6,
     {{{centre_left, 4.0f},
       {centre_right, 4.0f},
       {centre_left, 5.0f},
       {centre_right, 5.0f},
       {centre_left, 6.0f},
       {centre_right, 6.0f}}}},
    {3, {{{left_wall, 4.0f}, {left_wall, 5.0f}, {left_wall, 6.0f}}}},
    {5, {{{right_wall, 4.0f}, {right_wall, 5.0f}, {right_wall, 6.0f}, {right_wall, 7.0f}, {right_wall, 8.0f}}}},
}};

} // namespace

void Obstaclespawner::on_create() {
    start(doevreynseconde());
}

routine Obstaclespawner::doevreynseconde() {
    // A copy: this cycle's numbers stay the same across its wait.
    const tuning t = current_tuning();
    ArrowOrNo = random_int(1, 2);
    timer = random_float(t.shortest_wait, t.longest_wait);
    co_await wait_realtime(timer);

    // The successor starts before anything is placed, so a placement that fails cannot break the
    // chain. It draws the next cycle's ArrowOrNo and timer at once, and those are the values this
    // cycle's coin and arrow decisions read: timer is the time until the next ring.
    start(doevreynseconde());

    randomx = random_float(-t.ring_reach, t.ring_reach);
    randomy = random_float(t.lowest_ring, t.highest_ring);
    randomrings = random_int(1, 2);
    if (Global::gameover) {
        co_return;
    }
    const bool band_a = Global::level == 0 || Global::level == 1;
    const bool band_b = Global::level >= 2 && Global::level <= 4;
    if (!band_a && !band_b) {
        co_return;
    }
    const int pattern = random_int(1, 5);
    const vec3 angles = self().angles();

    // Waits longer than coin_wait leave the character time to collect coins before the next ring.
    if (timer > t.coin_wait) {
        if (Global::spawn) {
            Global::spawn = false;
            spawn(newlevelline, {-0.42f, randomy + 3.0f, 0.0f}, angles);
        }
        place_coins(pattern, angles);
    }
    const vec3 ring_at{randomx, randomy, 0.0f};
    if (randomrings == 2) {
        spawn(Ringsback2, ring_at, angles);
        spawn(Ringstop2, ring_at, angles);
    }
    if (randomrings == 1) {
        spawn(Ringsback, ring_at, angles);
        spawn(Ringstop, ring_at, angles);
    }
    if (band_a) {
        co_return;
    }
    if (ArrowOrNo == 1 && Global::Score > t.arrow_score) {
        // The arrow shares the ring's exact height: the ring finds its arrow by that equality.
        const vec3 arrow_at{randomx - 0.26f, randomy, 0.0f};
        if (randomrings == 2) {
            spawn(arrow, arrow_at, angles);
        } else {
            spawn(arrow, arrow_at, {angles.x, angles.y, -150.0f});
        }
    }
}

void Obstaclespawner::place_coins(int pattern, vec3 angles) {
    const coin_pattern& p = coin_patterns[static_cast<std::size_t>(pattern - 1)];
    for (std::size_t i = 0; i < p.count; ++i) {
        spawn(star, {p.spots[i].x, randomy + p.spots[i].above, 0.0f}, angles);
    }
}

} // namespace wj
