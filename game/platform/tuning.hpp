#pragma once
// The numbers a designer tunes: the pacing rules, the spawner's waits and placements. They come
// from the assets' tuning file (a run may change some with --set), so game code reads them here
// and keeps no copy of its own.

#include <cstdint>

namespace wj {

struct tuning {
    // A new-level line is asked for when the score is strictly between levelN_above and
    // levelN_below at level N-1; levels 2 to 4 also set their speed then.
    std::int32_t level1_above;
    std::int32_t level1_below;
    std::int32_t level2_above;
    std::int32_t level2_below;
    float level2_speed;
    std::int32_t level3_above;
    std::int32_t level3_below;
    float level3_speed;
    std::int32_t level4_above;
    std::int32_t level4_below;
    float level4_speed;
    // Above this score the course runs at top_speed.
    std::int32_t top_speed_above;
    float top_speed;
    // The speed a run started from a control begins at.
    float start_speed;
    // The spawner's wait between two rings, drawn from shortest to longest, and the wait above
    // which a cycle also places coins (and the new-level line).
    float shortest_wait;
    float longest_wait;
    float coin_wait;
    // Rings stand between -ring_reach and ring_reach, at a height from lowest_ring to highest_ring.
    float ring_reach;
    float lowest_ring;
    float highest_ring;
    // Above this score, rings at levels 2 to 4 may carry an arrow.
    std::int32_t arrow_score;
};

/// The tuning of the world in play.
const tuning& current_tuning();

} // namespace wj
