// What lies under a press: every collider in play that takes presses and holds the point, found
// by Box2D's point test. Which of them the press goes to is the world's choice, by what is drawn
// on top; the stage knows nothing of drawing.

#include "engine/physics/stage_state.hpp"

#include <box2d/b2_collision.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace wj::physics_detail {

std::vector<collider*> box2d_stage::press_hits(vec2 world_point) {
    sync();
    // The broad phase must see this frame's transforms. The step still sweeps from where the
    // bodies stood at the end of the last one: nothing is tested for contacts here.
    for (auto& owned : bodies_) {
        body_rec& b = *owned;
        if (!b.enabled) {
            continue;
        }
        const pose now = pose_of(*b.owner);
        if (!(now == b.last)) {
            place(b, in_box2d(now, origin_));
        }
    }

    std::vector<collider*> under;
    struct finder : b2QueryCallback {
        b2Vec2 at;
        std::vector<collider*>* under = nullptr;
        bool ReportFixture(b2Fixture* f) override {
            if (f->TestPoint(at)) {
                under->push_back(rec_of(f)->c);
            }
            return true;
        }
    } find;
    find.at = {world_point.x - origin_.x, world_point.y - origin_.y};
    find.under = &under;
    b2AABB box;
    box.lowerBound = find.at - b2Vec2(b2_linearSlop, b2_linearSlop);
    box.upperBound = find.at + b2Vec2(b2_linearSlop, b2_linearSlop);
    b2_.QueryAABB(&find, box);

    // Press areas stand outside the Box2D world: their shapes are made in world units for the
    // test.
    b2Transform here;
    here.SetIdentity();
    const b2Vec2 at{world_point.x, world_point.y};
    for (auto& r : colliders_) {
        if (!r->c->press_only || !in_play(*r->c)) {
            continue;
        }
        build(*r, frame_in(r->c->self(), nullptr));
        for (std::size_t i = 0; i < shapes_.count(); ++i) {
            if (shapes_.at(i).TestPoint(here, at)) {
                under.push_back(r->c);
                break;
            }
        }
    }

    under.erase(std::remove_if(under.begin(), under.end(), [](collider* c) { return !in_play(*c) || !c->pressable; }),
                under.end());
    return under;
}

} // namespace wj::physics_detail
