// The game-over board's line that names the cause of the run's end.

#include "game/platform/display.hpp"
#include "game/platform/run_end.hpp"
#include "game/presentation/run_end_line.hpp"
#include "game/run/Global.hpp"
#include "tests/game/presentation/presentation_world.hpp"

#include <gtest/gtest.h>

#include <string>

namespace wj {
namespace {

TEST(RunEndLine, NamesTheCauseOnTheBoardAndNothingBefore) {
    struct row {
        run_end_cause cause;
        const char* shows;
    };
    const row rows[] = {
        {run_end_cause::missed_ring, "Missed a ring"},
        {run_end_cause::border_touched, "Hit a rim"},
        {run_end_cause::wrong_way, "Wrong way"},
    };
    for (const row& r : rows) {
        testing::presentation_world tw;
        entity& line = tw.w().create_entity("Run end");
        auto& text = line.add<text_display>();
        line.add<run_end_line>();
        entity& ring = tw.w().create_entity("RingsBack1 Part2", "ringsborder");
        tw.step(2);
        EXPECT_EQ(text.text(), "") << r.shows << ": no run has ended";

        // The death sequence sets the run over right after the end is reported.
        report_run_end(r.cause, ring);
        Global::gameover = true;
        tw.step();
        EXPECT_EQ(text.text(), r.shows);
        const auto lines = tw.trace_events("text");
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(R"("name":"Run end","text":")" + std::string(r.shows) + "\""), std::string::npos)
            << lines.back();

        // RETRY clears the run's end from the board.
        Global::gameover = false;
        tw.step();
        EXPECT_EQ(text.text(), "") << r.shows;
    }
}

} // namespace
} // namespace wj
