// The advert cards as the window shows them: what the top layer draws, and what its close
// control and other presses do to the cards.

#include "app/advert_layer.hpp"
#include "engine/core/world.hpp"

#include <gtest/gtest.h>

namespace wj {
namespace {

struct AdvertLayer : ::testing::Test {
    void SetUp() override {
        here.make_current();
        show_advert_cards_on_display(cards, [this] { return now; });
    }

    std::vector<top_layer_card> shown() { return display_top_layer().cards(); }
    bool press() { return display_top_layer().press(vec2{0.0f, 0.0f}); }

    // The display's top layer belongs to it.
    world here;
    double now = 0.0;
    advert_cards cards;
};

TEST_F(AdvertLayer, TheCloseControlClosesTheFrontCardOnlyOnceItIsEnabled) {
    int first_closed = 0;
    int second_closed = 0;
    advert_card first;
    first.title = "first";
    first.close_enabled_at = 1.0;
    cards.open(first, [&] { ++first_closed; });
    advert_card second;
    second.title = "second";
    cards.open(second, [&] { ++second_closed; });

    now = 0.5;
    auto layer = shown();
    ASSERT_EQ(layer.size(), 1u);
    EXPECT_EQ(layer[0].text, "first");
    EXPECT_FALSE(layer[0].closable);
    layer[0].close();
    EXPECT_EQ(first_closed, 0) << "a close control pressed before it is enabled closes nothing";
    EXPECT_TRUE(press()) << "a press on a card never reaches the game";

    now = 1.0;
    layer = shown();
    ASSERT_EQ(layer.size(), 1u);
    EXPECT_TRUE(layer[0].closable);
    EXPECT_TRUE(press());
    EXPECT_EQ(first_closed, 0) << "only the close control closes a card";
    layer[0].close();
    EXPECT_EQ(first_closed, 1);
    EXPECT_EQ(second_closed, 0);

    layer = shown();
    ASSERT_EQ(layer.size(), 1u);
    EXPECT_EQ(layer[0].text, "second");
    layer[0].close();
    EXPECT_EQ(second_closed, 1);
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(press()) << "with no card up, presses belong to the game";
}

} // namespace
} // namespace wj
