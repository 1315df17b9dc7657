// The four texts of the head-up display against the run state, the stored records and the
// scene's name.

#include "engine/core/kv_store.hpp"
#include "game/platform/display.hpp"
#include "game/presentation/HighScore.hpp"
#include "game/presentation/game_over_label.hpp"
#include "game/presentation/new_best_cue.hpp"
#include "game/presentation/run_score.hpp"
#include "game/presentation/score.hpp"
#include "game/presentation/scoregameover.hpp"
#include "game/presentation/stars.hpp"
#include "game/run/Global.hpp"
#include "tests/game/presentation/presentation_world.hpp"

#include <gtest/gtest.h>

#include <string>

namespace wj {
namespace {

// Checks the display's texts in two ways. A table builds a fresh world for each row, sets the
// stored records and run state, places one text and compares it after a single step. A second test
// keeps four texts alive in one world while the run ends and starts again. The enumerators pick
// which script the fixture attaches beside a text display, and each test sets its records and run
// state before the step that reads them.
enum class hud { score, stars, best, last, heading, run, new_best };

struct hud_fixture {
    testing::presentation_world tw;
    explicit hud_fixture(const std::string& scene) {
        // The name is pasted into the JSON as it is, so it must need no escaping; "walljump" gives
        // a scene of that name with no entities.
        tw.add_scene(R"({"scene": ")" + scene + R"(", "entities": []})");
        tw.load(scene);
    }
    // Each enumerator needs its own case: one without a case would leave a bare text display that
    // no script fills. The reference returned points into the fixture's world, so use it only
    // while the fixture lives.
    text_display& place(hud which) {
        entity& e = tw.w().create_entity("text");
        auto& text = e.add<text_display>();
        switch (which) {
        case hud::score:
            e.add<score>();
            break;
        case hud::stars:
            e.add<stars>();
            break;
        case hud::best:
            e.add<HighScore>();
            break;
        case hud::last:
            e.add<scoregameover>();
            break;
        case hud::heading:
            e.add<game_over_label>();
            break;
        case hud::run:
            e.add<run_score>();
            break;
        case hud::new_best:
            e.add<new_best_cue>();
            break;
        }
        return text;
    }
};

TEST(HudTexts, EachTextFollowsItsRows) {
    // Negative, so that 0 stays usable as a real stored record: a stored last score of 0 must show
    // "Last : 0".
    constexpr int none = -1; // key not stored
    struct row {
        const char* what;
        hud which;
        const char* scene;
        bool gameover;
        int best_stored;
        int last_stored;
        const char* shows;
    };
    const row rows[] = {
        {"score during a run", hud::score, "walljump", false, none, none, "17"},
        {"score once over", hud::score, "walljump", true, 40, 17, ""},
        {"stars during a run", hud::stars, "walljump", false, none, none, "3"},
        {"stars once over", hud::stars, "walljump", true, 40, 17, ""},
        {"best in the menu, fresh install", hud::best, "MainMenu", false, none, none, "Best : 0"},
        {"best in the menu", hud::best, "MainMenu", false, 37, 12, "Best : 37"},
        {"best once over", hud::best, "walljump", true, 37, 12, "Best : 37"},
        {"best during a run", hud::best, "walljump", false, 37, 12, ""},
        {"best, scene name in other case", hud::best, "mainmenu", false, 37, 12, ""},
        {"last once over", hud::last, "walljump", true, 37, 12, "Last : 12"},
        {"last after a first run of 0", hud::last, "walljump", true, none, 0, "Last : 0"},
        {"last during a run", hud::last, "walljump", false, 37, 12, ""},
        {"last in the menu", hud::last, "MainMenu", false, 37, 12, ""},
        {"heading once over", hud::heading, "walljump", true, 37, 12, "GAME OVER"},
        {"heading during a run", hud::heading, "walljump", false, 37, 12, ""},
        {"run's score once over, six digits", hud::run, "walljump", true, 37, 123456, "123456"},
        {"run's score during a run", hud::run, "walljump", false, 37, 12, ""},
        // The best it compares with is the one stored when the run began.
        {"new best once over", hud::new_best, "walljump", true, 37, 40, "NEW BEST!"},
        {"equal to the best is no new best", hud::new_best, "walljump", true, 37, 37, ""},
        {"below the best", hud::new_best, "walljump", true, 37, 12, ""},
        {"a first run that scored", hud::new_best, "walljump", true, none, 5, "NEW BEST!"},
        {"a first run of 0", hud::new_best, "walljump", true, none, 0, ""},
        {"new best during a run", hud::new_best, "walljump", false, 37, 40, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // A new fixture for each row keeps one row's records and texts out of the next.
        hud_fixture f(r.scene);
        if (r.best_stored != none) {
            f.tw.store().set_int("highscore", r.best_stored);
        }
        if (r.last_stored != none) {
            f.tw.store().set_int("last", r.last_stored);
        }
        Global::gameover = r.gameover;
        // Set for every row, so a text that must read the stored record is caught if it reads the
        // live score: the six-digit row expects 123456, not 17.
        Global::Score = 17;
        Global::stars = 3;
        // Placed only after the records and run state are set, so the script's first frame already
        // sees the row's values.
        text_display& text = f.place(r.which);
        f.tw.step();
        EXPECT_EQ(text.text(), r.shows);
    }
}

// Unlike the table, this keeps the same texts through the change of state, so it also catches one
// that fills in at its first frame and never updates.
TEST(HudTexts, TheFrameAfterTheRunEndsShowsItsRecords) {
    hud_fixture f("walljump");
    // The run's 21 stays below this 37, so the best must read the same after the run.
    f.tw.store().set_int("highscore", 37);
    Global::Score = 21;
    Global::stars = 4;
    text_display& shown_score = f.place(hud::score);
    text_display& shown_stars = f.place(hud::stars);
    text_display& best = f.place(hud::best);
    text_display& last = f.place(hud::last);
    f.tw.step();
    EXPECT_EQ(shown_score.text(), "21");
    EXPECT_EQ(shown_stars.text(), "4");
    // The death sequence's step: a score below the best, stored as the last one.
    f.tw.store().set_int("last", 21);
    Global::gameover = true;
    Global::speed = 0.0f;
    // One step is all the texts get: the live pair must blank and the record pair must fill in the
    // same frame.
    f.tw.step();
    EXPECT_EQ(shown_score.text(), "");
    EXPECT_EQ(shown_stars.text(), "");
    EXPECT_EQ(best.text(), "Best : 37");
    EXPECT_EQ(last.text(), "Last : 21");
    // The retry button clears the flag; the play scene's texts turn back at once.
    Global::gameover = false;
    // The stored 37 and 21 are still there, so the record texts can only go blank because the flag
    // was cleared.
    f.tw.step();
    EXPECT_EQ(shown_score.text(), "21");
    EXPECT_EQ(best.text(), "");
    EXPECT_EQ(last.text(), "");
}

} // namespace
} // namespace wj
