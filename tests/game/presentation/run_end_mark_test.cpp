// The mark of what ended the run: the ring, where it stood or on the screen's bottom edge, and a
// touched rim lit; presentation alone.

#include "engine/core/random_source.hpp"
#include "game/platform/display.hpp"
#include "game/platform/run_end.hpp"
#include "game/presentation/run_end_mark.hpp"
#include "game/run/Global.hpp"
#include "tests/game/presentation/presentation_world.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace wj {
namespace {

struct marked {
    testing::presentation_world tw;
    entity* border = nullptr;
    entity* part = nullptr;
    entity* character = nullptr;
    entity* mark = nullptr;
    std::vector<sprite*> looks;

    /// A ring (its border and its part, as the ring templates make them) at `at`, the character
    /// at its place on the left wall, and the mark as the play scene has it.
    explicit marked(vec3 at) {
        entity& cam = tw.w().create_entity("Main Camera");
        cam.add<camera>().main = true;
        cam.get<camera>()->half_height = 9.0f;
        border = &ring("RingsBack1 Part2", "ringsborder", "ring_back", at);
        part = &ring("RingsTop1 Part2", "rings", "ring_front", at);
        character = &tw.w().create_entity("character", "Player");
        character->set_position({-4.45f, -5.23f, 0.0f});
        mark = &tw.w().create_entity("Run end mark");
        for (int i = 0; i < 3; ++i) {
            looks.push_back(&mark->add<sprite>());
        }
        mark->add<run_end_mark>();
        tw.step();
    }
    entity& ring(const char* name, const char* tag, const char* art, vec3 at) {
        entity& e = tw.w().create_entity(name, tag);
        e.set_position(at);
        e.set_local_scale({0.8f, 0.8f, 0.8f});
        auto& s = e.add<sprite>();
        s.art = art;
        s.size = {1.2f, 3.12f};
        return e;
    }
    /// The run ends as the death sequence ends it: reported, then over.
    void end(run_end_cause cause, entity& by) {
        report_run_end(cause, by);
        Global::gameover = true;
        tw.step();
    }
};

TEST(RunEndMark, HiddenWhileTheRunGoesOn) {
    marked m({0.5f, 3.0f, 0.0f});
    m.tw.step(10);
    for (const sprite* s : m.looks) {
        EXPECT_EQ(s->tint.a, 0.0f);
    }
}

TEST(RunEndMark, AMissedRingIsShownWholeOnTheScreensBottomEdge) {
    marked m({0.7f, -13.3f, 0.0f});
    random_source draws = engine_random();
    m.end(run_end_cause::missed_ring, *m.border);
    const vec3 at = m.mark->position();
    EXPECT_EQ(at.x, 0.7f);
    // Its lower end on the edge: half of 3.12 at the ring's scale of 0.8 above -9.
    EXPECT_FLOAT_EQ(at.y, -9.0f + 1.56f * 0.8f);
    EXPECT_EQ(m.mark->local_scale().x, 0.8f);
    EXPECT_EQ(m.looks[0]->art, "ring_back");
    EXPECT_EQ(m.looks[1]->art, "ring_front");
    EXPECT_GT(m.looks[0]->tint.a, 0.0f);
    EXPECT_GT(m.looks[1]->tint.a, 0.0f);
    EXPECT_EQ(m.looks[2]->tint.a, 0.0f) << "no rim was touched";
    // Only the mark moved, and nothing was drawn from the random generator.
    EXPECT_EQ(m.border->position().y, -13.3f);
    EXPECT_EQ(m.part->position().y, -13.3f);
    EXPECT_EQ(draws.next(), engine_random().next());

    // It flashes while the run's end plays out, then stays, dimmer.
    const colour first = m.looks[0]->tint;
    m.tw.run_for(0.13);
    EXPECT_NE(m.looks[0]->tint.r + m.looks[0]->tint.g, first.r + first.g);
    m.tw.run_for(2.0);
    EXPECT_GT(m.looks[0]->tint.a, 0.0f);
    EXPECT_LT(m.looks[0]->tint.a, 1.0f);
}

TEST(RunEndMark, ATouchedRimLightsOnTheCharactersSideWhereTheRingStood) {
    struct row {
        float ring_y;
        const char* lit;
    };
    // The character stands at -5.23: a ring below it was touched on its top rim.
    const row rows[] = {{-6.6f, "rim_lit_top"}, {-3.7f, "rim_lit_bottom"}};
    for (const row& r : rows) {
        marked m({-0.9f, r.ring_y, 0.0f});
        m.end(run_end_cause::border_touched, *m.border);
        EXPECT_EQ(m.mark->position().y, r.ring_y) << "a ring on screen is marked where it stood";
        EXPECT_EQ(m.looks[2]->art, r.lit);
        EXPECT_GT(m.looks[2]->tint.a, 0.0f);
        // Once the flashing is over the rim goes out, clear of the retry button.
        m.tw.run_for(2.0);
        EXPECT_EQ(m.looks[2]->tint.a, 0.0f);
        EXPECT_GT(m.looks[0]->tint.a, 0.0f);
    }
}

} // namespace
} // namespace wj
