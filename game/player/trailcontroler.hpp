#pragma once
// The line behind the character: its live position, then the positions it passed, which drift
// away and expire a fixed time after they were stored.

#include "platform/display.hpp"
#include "platform/math.hpp"
#include "platform/scene_graph.hpp"

#include <queue>
#include <vector>

namespace wj {

class trailcontroler : public component {
public:
    /// Seconds of game time a stored point lives.
    float lifetime = 5.0f;
    /// A point is stored once the entity is farther than this from the newest stored point.
    float minimumVertexDistance = 0.1f;
    /// World units per second; stored points move by minus this.
    vec3 velocity{};

    void on_create() override;
    void on_frame() override;

private:
    void AddPoint(vec3 position);
    void RemovePoint();

    line_display* line = nullptr;
    // Index 0 is the live head; from index 1 the stored points, newest first.
    std::vector<vec3> points;
    // The storing times of the stored points: the front is the oldest, the last list entry.
    std::queue<float> spawnTimes;
};

} // namespace wj
