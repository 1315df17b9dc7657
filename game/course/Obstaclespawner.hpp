#pragma once
// Lays out the whole course: an endless chain of spawn cycles, each placing one ring pair high
// above the character and, by chance, level and score, coins, a direction arrow and the
// new-level line the pacing rules asked for.

#include "platform/frame_loop.hpp"
#include "platform/scene_graph.hpp"

#include <cstdint>

namespace wj {

/// The tags of what the spawner's templates place and a run's end sweeps away: ring parts, ring
/// borders, arrows and coins. A new pickup the course places adds its tag here. (The new-level
/// line is not among them: it stays to scroll out of sight.)
inline constexpr const char* course_tags[] = {"rings", "ringsborder", "arrow", "Coin"};

class Obstaclespawner : public component {
public:
    void on_create() override;

    // Each template carries its field's name, so that a scene which leaves one unset gets a
    // log line naming it when a cycle first needs it.
    blueprint newlevelline{"newlevelline"};
    blueprint arrow{"arrow"};
    blueprint Ringstop{"Ringstop"};
    blueprint Ringsback{"Ringsback"};
    blueprint Ringstop2{"Ringstop2"};
    blueprint Ringsback2{"Ringsback2"};
    blueprint star{"star"};
    /// 1 or 2, drawn every cycle; 1 allows an arrow. Read after the next cycle has drawn it.
    std::int32_t ArrowOrNo = 0;

    /// One spawn cycle: wait, hand over to the next cycle, then place.
    routine doevreynseconde();

private:
    void place_coins(int pattern, vec3 angles);

    std::int32_t randomrings = 0;
    float randomx = 0.0f;
    float randomy = 0.0f;
    float timer = 0.0f;
};

} // namespace wj
