// The sound control: its picture shows the stored choice, whoever made it, and a tap flips it.

#include "game/platform/display.hpp"
#include "game/run/mute_control.hpp"
#include "game/run/register.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace wj {
namespace {

TEST(MuteControl, ShowsTheStoredChoiceAndATapFlipsIt) {
    struct row {
        std::optional<int> stored;
        const char* first_art;
        int after_tap;
        const char* tapped_art;
    };
    const row rows[] = {
        {std::nullopt, "sound_on", 1, "sound_off"},
        {0, "sound_on", 1, "sound_off"},
        {1, "sound_off", 0, "sound_on"},
    };
    for (const auto& r : rows) {
        testing::test_world tw(register_run_components);
        if (r.stored) {
            tw.store().set_int("muted", *r.stored);
        }
        entity& e = tw.w().create_entity("Mute", "Mute");
        auto& look = e.add<sprite>();
        e.add<mute_control>();
        tw.step();
        EXPECT_EQ(look.art, r.first_art);
        tw.w().press_entity(e);
        EXPECT_EQ(tw.store().get_int("muted", -1), r.after_tap);
        EXPECT_EQ(look.art, r.tapped_art);
        // The M key writes the store itself; the picture follows in the next frame.
        tw.store().set_int("muted", 1 - r.after_tap);
        tw.step();
        EXPECT_EQ(look.art, r.first_art);
        EXPECT_EQ(tw.trace_events("mute").size(), 1u);
    }
}

} // namespace
} // namespace wj
