// platform/display.hpp: line and text displays, and the main camera of the current world.

#include "engine/core/trace.hpp"
#include "engine/core/world.hpp"
#include "game/platform/display.hpp"

#include <algorithm>
#include <string_view>

namespace wj {

// Never resizes the line: with 3 vertices held, 5 given copies 3, and 2 given leaves the third as
// it was.
void line_display::set_vertices(const vec3* first, std::size_t count) {
    const std::size_t n = std::min(count, vertices_.size());
    std::copy(first, first + n, vertices_.begin());
}

void text_display::set_text(std::string_view text) {
    // Setting the same text again leaves the revision alone, so a changed revision means changed
    // text.
    if (text == text_) {
        return;
    }
    text_.assign(text);
    ++revision_;
    // The text is already stored here; without a world, a trace or an owner just the trace event
    // is skipped.
    world* w = world::current_or_null();
    if (w && w->trace() && owner()) {
        w->trace_event("text").field("name", self().name()).field("text", text_);
    }
}

// The cast is sound because the match accepted the component through dynamic_cast; a null result
// stays null.
camera* main_camera() {
    return static_cast<camera*>(detail::find_first_component([](component* c) {
        auto* cam = dynamic_cast<camera*>(c);
        return cam != nullptr && cam->main;
    }));
}

} // namespace wj
