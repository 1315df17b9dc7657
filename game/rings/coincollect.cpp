#include "rings/coincollect.hpp"

#include "platform/log.hpp"
#include "run/Global.hpp"
#include "run/scroll_down.hpp"

#include <array>

namespace wj {

namespace {

struct bonus_place {
    float coin_x;
    vec3 offset;
};

// The coins stand at exactly these x values (the spawner places them there), and the
// indication appears beside the coin on the side away from its wall.
constexpr std::array<bonus_place, 4> bonus_places{{
    {-4.4f, {1.0f, 2.0f, 0.0f}},
    {4.4f, {-1.0f, 2.0f, 0.0f}},
    {-0.6f, {-1.0f, 0.0f, 0.0f}},
    {0.6f, {1.0f, 0.0f, 0.0f}},
}};

constexpr int crumbs_per_coin = 4;

} // namespace

void coincollect::on_frame() {
    scroll_down(self(), -13.0f);
}

void coincollect::on_trigger_begin(collider& other) {
    // Only the character's own box counts, not its follower or anything else that touches.
    if (other.kind() != collider_kind::box || other.self().tag() != "Player") {
        return;
    }
    Global::stars += 1;
    const vec3 p = self().position();
    const vec3 at{p.x, p.y, 0.0f};
    const vec3 angles = self().angles();
    for (int i = 0; i < crumbs_per_coin; ++i) {
        spawn(crumb, at, angles);
    }
    Global::Score += 2;
    for (const auto& place : bonus_places) {
        if (p.x == place.coin_x) {
            spawn(bonusindication, at + place.offset, angles);
            break;
        }
    }
    // Nothing marks the coin as taken: a second contact in the same frame is a second pickup.
    destroy(self());
    log_info("coin collected");
}

} // namespace wj
