// The end of a run in the trace: the "run_end" event.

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
    case run_end_cause::other_collider:
        return "other_collider";
    }
    return "unknown";
}

void report_run_end(run_end_cause cause, const entity& by) {
    world& w = world::current();
    w.note_run_end();
    if (w.trace() != nullptr) {
        const vec3 at = by.position();
        w.trace_event("run_end")
            .field("cause", run_end_cause_name(cause))
            .field("id", by.id())
            .field("name", by.name())
            .field("tag", by.tag())
            .field("x", at.x)
            .field("y", at.y);
    }
}

} // namespace wj
