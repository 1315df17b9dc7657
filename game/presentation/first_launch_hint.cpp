/*
 * Works out each frame which hint to show from a stored bit mask and the state of the run. The
 * mask is updated before the base class asks for the text, so a tap hint learnt this frame is gone
 * in the same frame.
 */
#include "presentation/first_launch_hint.hpp"

#include "platform/kv_store.hpp"
#include "presentation/view_edges.hpp"
#include "run/Global.hpp"

namespace wj {

namespace {

// Rings and arrows score the rest of the points; a coin scores 2 and counts a star.
bool a_ring_scored() {
    // With 3 stars and a score of 7, 7 - 6 leaves 1, so a ring has scored; with 2 stars and a
    // score of 4 nothing is left.
    return Global::Score - 2 * Global::stars > 0;
}

// An arrow still on its way down to the character.
bool still_coming(const entity_ref& arrow) {
    if (!arrow || arrow->dying()) {
        return false;
    }
    const auto characters = find_with_tag("Player");
    return !characters.empty() && arrow->position().y > characters.front()->position().y;
}

} // namespace

void first_launch_hint::on_first_frame() {
    hud_text::on_first_frame();
    learnt = store_get_int(key, 0);
}

void first_launch_hint::on_frame() {
    if (!Global::gameover) {
        if ((learnt & tap_learnt) == 0 && a_ring_scored()) {
            learn(tap_learnt);
        }
        if ((learnt & arrow_learnt) == 0) {
            const float top = main_view_edges().top;
            for (entity* a : find_with_tag("arrow")) {
                if (a->position().y < top) {
                    // The reference is not stored, so after a reload the learnt bit alone keeps
                    // this hint away.
                    coming = a;
                    learn(arrow_learnt);
                    break;
                }
            }
        }
    }
    hud_text::on_frame();
}

std::string first_launch_hint::shown() const {
    if (Global::gameover) {
        return {};
    }
    if (still_coming(coming)) {
        return arrow;
    }
    return (learnt & tap_learnt) == 0 ? tap : std::string();
}

void first_launch_hint::learn(std::int32_t hint) {
    learnt |= hint;
    store_set_int(key, learnt);
}

} // namespace wj
