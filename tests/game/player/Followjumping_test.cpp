// The follower sits on the character, and stays put once the character is gone.

#include "game/player/Followjumping.hpp"
#include "game/player/register.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>

namespace wj {
namespace {

// Checks that the follower takes over the character's whole position within one step, here from z
// -10 to the character's 0, and again after a move.
TEST(Followjumping, FollowsTheCharacterAndStaysWhenItIsGone) {
    testing::test_world tw(register_player_components);
    auto& follower = tw.w().create_entity("camera rig");
    follower.set_position({0.0f, 3.0f, -10.0f});
    follower.add<Followjumping>();
    auto& character = tw.w().create_entity("character", "Player");
    character.set_position({-4.45f, -5.23f, 0.0f});
    tw.step();
    EXPECT_EQ(follower.position(), (vec3{-4.45f, -5.23f, 0.0f}));
    character.set_position({1.5f, -4.9f, 0.0f});
    tw.step();
    EXPECT_EQ(follower.position(), (vec3{1.5f, -4.9f, 0.0f}));
    // Three frames run without a character, so a follower that fell back to its starting place or
    // to the origin would fail.
    destroy(character);
    tw.step(3);
    EXPECT_EQ(follower.position(), (vec3{1.5f, -4.9f, 0.0f}));
}

} // namespace
} // namespace wj
