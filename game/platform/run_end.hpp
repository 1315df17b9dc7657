#pragma once
// Why a run ends: the game names the cause and the course entity that ended it, the engine
// writes it to the trace, so tools read the end of a run from the same trace a replay gives, and
// keeps it for the game-over board to tell.

#include "platform/math.hpp"
#include "platform/scene_graph.hpp"

#include <string_view>

namespace wj {

enum class run_end_cause {
    border_touched, // the character touched a ring's rim
    wrong_way,      // an arrowed ring crossed against its arrow
    missed_ring,    // a ring left unscored fell out of reach below the character
};

/// The trace's word for a cause: "border", "wrong_way", "missed_ring".
std::string_view run_end_cause_name(run_end_cause cause);

/// Reports that `by` is ending the run now, for `cause`.
void report_run_end(run_end_cause cause, entity& by);

/// A run's end as the game-over board tells it: why, and the ring entity behind it.
struct run_end_record {
    run_end_cause cause = run_end_cause::missed_ring;
    entity_ref by;
    /// Where `by` stood when it ended the run.
    vec3 at{};
};

/// The last end reported in this world, or null while no run has ended.
const run_end_record* last_run_end();

} // namespace wj
