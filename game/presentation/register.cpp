/*
 * Fills the registry with this folder's component kinds, tying each name to a C++ type and some
 * names to public members of it. The names are plain strings apart from the C++ identifiers, so
 * renaming a class or member leaves them as they were. State a component finds for itself, such as
 * its sprite or its counters, gets no field here.
 */
#include "presentation/register.hpp"

#include "presentation/ExplosionBehavior.hpp"
#include "presentation/HighScore.hpp"
#include "presentation/ScriptForMessage.hpp"
#include "presentation/board_spot.hpp"
#include "presentation/board_text.hpp"
#include "presentation/camerascript.hpp"
#include "presentation/detectcollision.hpp"
#include "presentation/first_launch_hint.hpp"
#include "presentation/game_over_backdrop.hpp"
#include "presentation/game_over_label.hpp"
#include "presentation/moveNewLevelBar.hpp"
#include "presentation/new_best_cue.hpp"
#include "presentation/run_end_line.hpp"
#include "presentation/run_end_mark.hpp"
#include "presentation/run_score.hpp"
#include "presentation/score.hpp"
#include "presentation/scoregameover.hpp"
#include "presentation/stars.hpp"
#include "presentation/target.hpp"

namespace wj {

void register_presentation_components(component_registry& registry) {
    registry.add<score>("score");
    registry.add<stars>("stars");
    registry.add<HighScore>("HighScore");
    registry.add<scoregameover>("scoregameover");
    // The hud_text kinds also pass their name to the base constructor for its log line; keep the
    // two strings equal, or the log names a kind that scenes do not know.
    registry.add<game_over_label>("game_over_label").field("content", &game_over_label::content);
    registry.add<run_score>("run_score");
    registry.add<new_best_cue>("new_best_cue").field("content", &new_best_cue::content);
    registry.add<run_end_line>("run_end_line")
        .field("missed_ring", &run_end_line::missed_ring)
        .field("border", &run_end_line::border)
        .field("wrong_way", &run_end_line::wrong_way);
    // Flashing runs in whole steps of 0.12 seconds: 1.6 gives 13 steps, about 1.56 seconds, and a
    // value below 0.12 goes straight to the resting look.
    registry.add<run_end_mark>("run_end_mark")
        .field("flash_seconds", &run_end_mark::flash_seconds)
        .field("lit", &run_end_mark::lit)
        .field("flash", &run_end_mark::flash)
        .field("rest_alpha", &run_end_mark::rest_alpha)
        .field("rim_top_art", &run_end_mark::rim_top_art)
        .field("rim_bottom_art", &run_end_mark::rim_bottom_art);
    registry.add<game_over_backdrop>("game_over_backdrop");
    registry.add<first_launch_hint>("first_launch_hint")
        .field("tap", &first_launch_hint::tap)
        .field("arrow", &first_launch_hint::arrow);
    registry.add<moveNewLevelBar>("moveNewLevelBar");
    // The numbers are not the levels: color2 serves level 1, and so on to color5 for level 4,
    // while color1 serves level 5.
    registry.add<detectcollision>("detectcollision")
        .field("color1", &detectcollision::color1)
        .field("color2", &detectcollision::color2)
        .field("color3", &detectcollision::color3)
        .field("color4", &detectcollision::color4)
        .field("color5", &detectcollision::color5);
    // The cycle begins at color2 after ten seconds and reaches color1 only at about fifty.
    registry.add<camerascript>("camerascript")
        .field("color1", &camerascript::color1)
        .field("color2", &camerascript::color2)
        .field("color3", &camerascript::color3)
        .field("color4", &camerascript::color4)
        .field("color5", &camerascript::color5);
    registry.add<ExplosionBehavior>("ExplosionBehavior");
    registry.add<ScriptForMessage>("ScriptForMessage");
    registry.add<target>("target");
    auto spot = registry.add<board_spot>("board_spot");
    spot.template_field("controls", &board_spot::controls);
    spot.field("at_game_over", &board_spot::at_game_over);
    // Only "answer" is compared for, so a misspelt value shows the top list.
    registry.add<board_text>("board_text").field("show", &board_text::show);
}

} // namespace wj
