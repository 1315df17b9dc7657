// The stand-alone initialiser: it preloads an interstitial without the test device.

#include "game/services/InterstitialInitialisation.hpp"
#include "tests/game/services/listener_world.hpp"

#include <gtest/gtest.h>

namespace wj {
namespace {

using testing::ListenerTest;
using testing::logged;

TEST_F(ListenerTest, InterstitialInitialisationPreloadsWithoutTheTestDevice) {
    tw.w().create_entity("init").add<InterstitialInitialisation>();
    tw.step();
    ASSERT_EQ(fakes.network_a.initialised.size(), 1u);
    EXPECT_EQ(fakes.network_a.initialised[0], testing::test_ids().application_id);
    ASSERT_EQ(fakes.network_a.ads.size(), 1u);
    EXPECT_EQ(InterstitialInitialisation::interstitial.get(), fakes.network_a.ads[0]);
    ASSERT_EQ(fakes.network_a.ads[0]->requests.size(), 1u);
    EXPECT_TRUE(fakes.network_a.ads[0]->requests[0].test_device_id.empty());
    // Nothing listens to it: its outcome reaches no one.
    fakes.network_a.ads[0]->deliver_loaded();
    tw.step();
    EXPECT_TRUE(logged(tw).empty());
}

} // namespace
} // namespace wj
