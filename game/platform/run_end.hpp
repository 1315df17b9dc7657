#pragma once
// Why a run ends: the game names the cause and the course entity that ended it, the engine
// writes it to the trace, so tools read the end of a run from the same trace a replay gives.

#include <string_view>

namespace wj {

class entity;

enum class run_end_cause {
    border_touched, // the character touched a ring's rim
    wrong_way,      // an arrowed ring crossed against its arrow
    missed_ring,    // a ring left unscored fell out of reach below the character
};

/// The trace's word for a cause: "border", "wrong_way", "missed_ring".
std::string_view run_end_cause_name(run_end_cause cause);

/// Reports that `by` is ending the run now, for `cause`.
void report_run_end(run_end_cause cause, const entity& by);

} // namespace wj
