#pragma once
// The tween scheduler: a flat list in start order, advanced once a frame on game time. The most
// recently started tween of a property is applied last, so it is the one that shows.

#include "game/platform/math.hpp"
#include "game/platform/scene_graph.hpp"

#include <cstdint>
#include <vector>

namespace wj {

enum class tween_property : std::uint8_t { scale, local_x, local_y, position, y, local_angles, alpha, background };

class tween_system {
public:
    /// `to` holds up to four channels; the start value is read now.
    void start(entity& e, component* target, tween_property what, const float (&to)[4], float seconds, double now);
    void advance(double now);
    /// Ends the tweens of a destroyed entity or component.
    void forget(entity_id e);
    void forget(const component* c);
    std::size_t size() const { return tweens_.size(); }
    void clear() { tweens_.clear(); }

private:
    struct tween {
        entity* e;
        component* target;
        entity_id id;
        /// The scale or angles tweened, held directly: the frame writes them without a stop at
        /// the entity on the way (null for the other properties).
        vec3* local;
        tween_property what;
        float seconds;
        float from[4];
        float to[4];
        double start;
    };
    void apply(tween& t, float eased);

    std::vector<tween> tweens_;
};

} // namespace wj
