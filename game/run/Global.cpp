#include "run/Global.hpp"

#include "platform/tuning.hpp"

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
} // namespace

void Global::on_frame() {
    const std::int32_t score = Score;
    const std::int32_t lvl = level;
    const bool requested = spawn;
    // A request for a new-level line per level; the first leaves the speed as it is.
    const tuning& t = current_tuning();
    const pacing_rule rules[] = {
        {t.level1_above, t.level1_below, 0, 0.0f},
        {t.level2_above, t.level2_below, 1, t.level2_speed},
        {t.level3_above, t.level3_below, 2, t.level3_speed},
        {t.level4_above, t.level4_below, 3, t.level4_speed},
    };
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
    if (Score > t.top_speed_above) {
        speed = t.top_speed;
    }
}

} // namespace wj
