#pragma once
// The course's common downward move: every course entity runs this step in its per-frame hook.

#include "platform/scene_graph.hpp"

namespace wj {

/// Moves the entity down by the run speed times the frame's duration (x and z untouched).
void scroll_down(entity& e);

/// The same move, then destroys the entity when its y is below `limit` (an entity at exactly
/// the limit stays). Returns true when it was destroyed.
bool scroll_down(entity& e, float limit);

} // namespace wj
