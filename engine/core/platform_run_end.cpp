// The end of a run: the "run_end" event in the trace, and the record the board reads.

#include "engine/core/trace.hpp"
#include "engine/core/world.hpp"
#include "game/platform/run_end.hpp"

namespace wj {

std::string_view run_end_cause_name(run_end_cause cause) {
    switch (cause) {
    case run_end_cause::border_touched:
        return "border";
    case run_end_cause::wrong_way:
        return "wrong_way";
    case run_end_cause::missed_ring:
        return "missed_ring";
    }
    // Reached just by a value outside the enumerators. With no default in the switch, compilers
    // that check switches can point out a cause added without a name.
    return "unknown";
}

void report_run_end(run_end_cause cause, entity& by) {
    world& w = world::current();
    // Read once, so the record and the trace event give the same place.
    const vec3 at = by.position();
    // Stored before the report goes out, so whatever the report sets off can already read this
    // run's end through last_run_end().
    w.set_last_run_end({cause, entity_ref(&by), at});
    w.report_run_end(run_end_cause_name(cause));
    if (w.trace() != nullptr) {
        w.trace_event("run_end")
            .field("cause", run_end_cause_name(cause))
            .field("id", by.id())
            .field("name", by.name())
            .field("tag", by.tag())
            .field("x", at.x)
            .field("y", at.y);
    }
}

const run_end_record* last_run_end() {
    return world::current().last_run_end();
}

} // namespace wj
