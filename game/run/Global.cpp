#include "run/Global.hpp"

namespace wj {

void Global::on_first_frame() {
    Score = 0;
    stars = 0;
    level = 0;
    spawn = false;
}

namespace {
struct pacing_rule {
    std::int32_t above; // score strictly greater
    std::int32_t below; // score strictly less
    std::int32_t level;
    float speed; // 0: leaves the speed
};
// A request for a new-level line per level; rule 1 leaves the speed as it is.
constexpr pacing_rule rules[] = {
    {40, 50, 0, 0.0f},
    {70, 90, 1, 7.5f},
    {120, 140, 2, 8.0f},
    {200, 220, 3, 9.0f},
};
} // namespace

void Global::on_frame() {
    const std::int32_t score = Score;
    const std::int32_t lvl = level;
    const bool requested = spawn;
    // The first rule whose three conditions hold is applied, the others skipped.
    for (const auto& r : rules) {
        if (score > r.above && score < r.below && lvl == r.level && !requested) {
            spawn = true;
            if (r.speed != 0.0f) {
                speed = r.speed;
            }
            break;
        }
    }
    if (Score > 220) {
        speed = 12.0f;
    }
}

} // namespace wj
