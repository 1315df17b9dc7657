#include "presentation/run_end_mark.hpp"

#include "presentation/view_edges.hpp"
#include "run/Global.hpp"

#include <cmath>

namespace wj {

namespace {

constexpr double flash_period = 0.12;

// The entities of one ring stand at one spot. In the step that ends a run some of them have
// moved and some not, so the mark looks within a small distance, far less than between rings.
constexpr float same_ring = 0.5f;

entity* ring_entity_near(const char* tag, vec3 at) {
    for (entity* e : find_with_tag(tag)) {
        const vec3 p = e->position();
        if (std::abs(p.x - at.x) < same_ring && std::abs(p.y - at.y) < same_ring) {
            return e;
        }
    }
    return nullptr;
}

void copy_look(sprite& to, const entity* from) {
    const sprite* s = from != nullptr ? from->get<sprite>() : nullptr;
    if (s == nullptr) {
        return;
    }
    to.art = s->art;
    to.untinted_art = s->untinted_art;
    to.size = s->size;
    to.flip_x = s->flip_x;
    to.flip_y = s->flip_y;
}

} // namespace

void run_end_mark::on_first_frame() {
    looks = self().get_all<sprite>();
    tint({0.0f, 0.0f, 0.0f, 0.0f}, false);
}

void run_end_mark::on_frame() {
    if (marked || !Global::gameover) {
        return;
    }
    if (const run_end_record* end = last_run_end()) {
        marked = true;
        take_the_look(*end);
        start(flashing());
    }
}

void run_end_mark::take_the_look(const run_end_record& end) {
    const vec3 at = end.by ? end.by->position() : end.at;
    entity* border = ring_entity_near("ringsborder", at);
    entity* part = ring_entity_near("rings", at);
    if (looks.size() >= 2) {
        copy_look(*looks[0], border);
        copy_look(*looks[1], part);
    }
    const entity* sized = part != nullptr ? part : border;
    const float scale = sized != nullptr ? sized->local_scale().x : 1.0f;
    self().set_local_scale({scale, scale, scale});

    vec3 here{at.x, at.y, 0.0f};
    if (end.cause == run_end_cause::missed_ring && !looks.empty()) {
        // Out of sight below the screen: shown whole, standing on its bottom edge.
        const float half = looks[0]->size.y * scale * 0.5f;
        const float bottom = main_view_edges().bottom;
        if (here.y - half < bottom) {
            here.y = bottom + half;
        }
    }
    self().set_position(here);

    if (end.cause == run_end_cause::border_touched && looks.size() >= 3) {
        // The rim on the character's side of the ring.
        const auto characters = find_with_tag("Player");
        const bool above = characters.empty() || characters.front()->position().y >= at.y;
        looks[2]->art = above ? rim_top_art : rim_bottom_art;
        looks[2]->size = looks[0]->size;
        rim_lit = true;
    }
}

void run_end_mark::tint(colour c, bool with_rim) {
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const bool hidden = i == 2 && !(rim_lit && with_rim);
        looks[i]->tint = hidden ? colour{c.r, c.g, c.b, 0.0f} : c;
    }
}

routine run_end_mark::flashing() {
    const int flips = static_cast<int>(flash_seconds / flash_period);
    for (int i = 0; i < flips; ++i) {
        tint(i % 2 == 0 ? flash : lit, true);
        co_await wait_realtime(flash_period);
    }
    // The rim is lit over the retry button, whose edge it meets: at rest the button reads clear.
    colour rest = lit;
    rest.a = rest_alpha;
    tint(rest, false);
}

} // namespace wj
