#pragma once
// The built-in player of the headless runner: it leaps so that the character passes through
// each ring the way the ring allows, and presses retry after a death. Below skill 1 it reacts
// late and now and then lets a ring go, like a person.

#include "engine/core/random_source.hpp"
#include "engine/core/world.hpp"

#include <cstdint>
#include <optional>

namespace wj {

class bot {
public:
    bot(float skill, std::uint64_t seed);
    /// Looks at the world before a frame; returns where to press in it, if anywhere.
    std::optional<vec2> think(world& w);

private:
    float skill_;
    // Its own generator: the bot's choices must not change the course's draws.
    random_source random_;
    double button_seen_at_ = -1.0;
    double hesitate_until_ = -1.0;
    double last_press_ = -1.0;
    entity_id planned_ring_ = 0;
    bool letting_go_ = false;
};

} // namespace wj
