#include "player/trailcontroler.hpp"

#include "platform/frame_loop.hpp"

#include <cstddef>
#include <stdexcept>

namespace wj {

void trailcontroler::on_create() {
    line = self().get<line_display>();
    if (!line) {
        throw std::runtime_error("trailcontroler on entity \"" + self().name() + "\" needs a line display");
    }
    line->set_world_space(true);
    points.assign(1, self().position());
    // The vertex count stays as it is until the first update sets it.
    line->set_vertices(points.data(), points.size());
}

void trailcontroler::on_frame() {
    // Without a line display (reported at creation) there is nothing to keep.
    if (!line) {
        return;
    }
    const float now = static_cast<float>(game_time());

    // A point whose age is exactly the lifetime stays for this frame.
    while (!spawnTimes.empty() && spawnTimes.front() + lifetime < now) {
        RemovePoint();
    }

    const vec3 drift = vec3{-velocity.x, -velocity.y, -velocity.z} * frame_time();
    for (std::size_t i = 1; i < points.size(); ++i) {
        points[i] = points[i] + drift;
    }

    const vec3 here = self().position();
    if (points.size() < 2 || distance(here, points[1]) > minimumVertexDistance) {
        AddPoint(here);
    }

    points[0] = here;

    line->set_vertex_count(points.size());
    line->set_vertices(points.data(), points.size());
}

void trailcontroler::AddPoint(vec3 position) {
    points.insert(points.begin() + 1, position);
    spawnTimes.push(static_cast<float>(game_time()));
}

void trailcontroler::RemovePoint() {
    spawnTimes.pop();
    points.pop_back();
}

} // namespace wj
