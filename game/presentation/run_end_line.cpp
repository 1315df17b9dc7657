/*
 * Turns the recorded cause of the run's end into one of three texts.
 */
#include "presentation/run_end_line.hpp"

#include "platform/run_end.hpp"
#include "run/Global.hpp"

namespace wj {

std::string run_end_line::shown() const {
    const run_end_record* end = last_run_end();
    // Both are needed: the run must be over and its end recorded before there is a cause to read.
    if (!Global::gameover || end == nullptr) {
        return {};
    }
    switch (end->cause) {
    case run_end_cause::missed_ring:
        return missed_ring;
    case run_end_cause::border_touched:
        return border;
    case run_end_cause::wrong_way:
        return wrong_way;
    }
    return {};
}

} // namespace wj
