#pragma once
// The tween scheduler: a flat list in start order, advanced once a frame on game time. The most
// recently started tween of a property is applied last, so it is the one that shows.
//
// A frame reads only what it needs of each tween (its times, where it writes and its values) from
// one array; what only starting and ending a tween read sits in a second array at the same index.
// A tween that ends is marked, not removed: the list closes its gaps once they make up a third
// of it, so a frame does not move every tween behind the first that ended.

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
    /// The tweens still running.
    std::size_t size() const { return running_; }
    void clear();

private:
    struct tween {
        double start;
        float seconds;
        tween_property what;
        bool running;
        /// What the tween writes: the entity for the position kinds, else the value itself (the
        /// entity's scale or angles, a sprite's alpha, a camera's background).
        void* where;
        float from[3];
        float to[3];
    };
    /// Beside each tween: whose it is, and a fourth channel (a background's alpha).
    struct tween_owner {
        entity_id id;
        const component* target;
        float from_last;
        float to_last;
    };
    /// Inlined at each call: the frame's steady step and a tween's end then each keep only their
    /// own arithmetic.
    [[gnu::always_inline]] static inline void apply(tween& t, const tween_owner& o, float eased);
    void end(std::size_t i);
    void close_gaps();

    std::vector<tween> tweens_;
    std::vector<tween_owner> owners_;
    std::size_t running_ = 0;
};

} // namespace wj
