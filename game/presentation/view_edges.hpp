#pragma once
// The heights of the top and the bottom edge of what the main camera shows.

#include "platform/display.hpp"

namespace wj {

struct view_edges {
    float top = 9.0f;
    float bottom = -9.0f;
};

/// Without a main camera, the play scene's own view.
inline view_edges main_view_edges() {
    view_edges v;
    if (const camera* cam = main_camera()) {
        const float y = cam->self().position().y;
        v.top = y + cam->half_height;
        v.bottom = y - cam->half_height;
    }
    return v;
}

} // namespace wj
