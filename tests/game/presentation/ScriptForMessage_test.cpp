// The praise message: unseen until it grows in, then it rises and goes.

#include "game/platform/animation.hpp"
#include "game/platform/display.hpp"
#include "tests/game/presentation/presentation_world.hpp"

#include <gtest/gtest.h>

#include <string>

namespace wj {
namespace {

// Spawns one praise message inside a frame, as a scored ring does.
struct ring_probe : component {
    blueprint message;
    entity_ref made;
    bool done = false;
    void on_frame() override {
        if (!done) {
            made = spawn(message, {0.4f, 2.45f, 0.0f}, {0, 0, 0});
            done = true;
        }
    }
};

TEST(PraiseMessage, IsInvisibleUntilItGrowsInThenRisesAndGoes) {
    testing::presentation_world tw;
    // Drawn at full size and opacity in its template.
    tw.add_asset_template("praise_message.json");
    auto& ring = tw.w().create_entity("ring").add<ring_probe>();
    ring.message = tw.template_named("praise_message");
    tw.step(); // spawned in this frame; the frame is drawn before the message's first frame
    ASSERT_TRUE(ring.made);
    entity& message = *ring.made;
    auto& look = *message.get<sprite>();
    for (const char* when : {"spawning frame", "first frame"}) {
        SCOPED_TRACE(when);
        EXPECT_EQ(message.local_scale(), (vec3{0, 0, 0}));
        EXPECT_EQ(look.tint.a, 0.0f);
        tw.step();
    }
    const int variant = message.get<animator>()->get_int("perfectmessage");
    EXPECT_TRUE(variant >= 1 && variant <= 5) << variant;
    EXPECT_EQ(message.get<animator>()->chosen_art(), "praise_" + std::to_string(variant));
    tw.run_for(0.5);
    EXPECT_GT(look.tint.a, 0.9f);
    tw.run_for(0.5);
    EXPECT_EQ(message.local_scale(), (vec3{1, 1, 1}));
    EXPECT_EQ(message.position(), (vec3{0.4f, 4.2f, 0.0f}));
    EXPECT_LT(look.tint.a, 1.0f);
    tw.run_for(0.75);
    EXPECT_FALSE(ring.made);
}

} // namespace
} // namespace wj
