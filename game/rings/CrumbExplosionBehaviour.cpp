#include "rings/CrumbExplosionBehaviour.hpp"

#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/tweens.hpp"

namespace wj {

void CrumbExplosionBehaviour::on_first_frame() {
    randomscale = random_float(0.4f, 0.9f);
    tween_scale(self(), randomscale, 0.0f);
    rb = self().get<rigid_body>();
    // Both components are drawn even without a body, so a faulty template does not shift the
    // draws of everything after it.
    const float fx = random_float(-50.0f, 50.0f);
    const float fy = random_float(-50.0f, 50.0f);
    if (rb == nullptr) {
        log_info("CrumbExplosionBehaviour on \"" + self().name() + "\": the entity has no rigid body to fling");
        return;
    }
    rb->add_impulse({fx, fy});
}

} // namespace wj
