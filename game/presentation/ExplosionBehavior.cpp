#include "presentation/ExplosionBehavior.hpp"

#include "platform/random.hpp"
#include "platform/tweens.hpp"
#include "presentation/own_part.hpp"
#include "run/Global.hpp"

namespace wj {

void ExplosionBehavior::on_create() {
    // The three draws come in this order: size, speed offset, direction.
    tween_scale(self(), random_float(0.7f, 1.0f), 0.0f);
    myanim = own_part<animator>(*this, "ExplosionBehavior", "animator");
    if (myanim != nullptr) {
        myanim->set_bool("nomal", true);
    }
    speed = Global::speed + random_float(-6.0f, 0.0f);
    // On top of the rotation the burst gave it, so copies made alike still fly apart.
    vec3 angles = self().local_angles();
    angles.z += random_float(0.0f, 360.0f);
    self().set_local_angles(angles);
    start(enu());
}

void ExplosionBehavior::on_frame() {
    if (move) {
        self().set_position(self().position() + self().right() * speed * frame_time());
    }
}

routine ExplosionBehavior::enu() {
    co_await wait_realtime(0.05);
    move = true;
    tween_scale(self(), 0.0f, 1.4f);
    co_await wait_realtime(0.4);
    // It stops here and goes on shrinking.
    speed = 0.0f;
    co_await wait_realtime(1.0);
    destroy(self());
}

} // namespace wj
