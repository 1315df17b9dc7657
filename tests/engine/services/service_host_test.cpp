/*
 * Builds a service host on a simulated world and drives it the way game code does, through free
 * accessors such as advert_network_a(). Each test settles its service_config first, because the
 * host is handed it at construction, and then builds a host_fixture around it. Latencies and
 * display times elapse only as the test world is run forward, so the checks can sit just before
 * and just after a deadline. The tests read results back from the host, from the world's log and
 * trace, or from tasks posted to the main thread.
 */
#include "engine/services/service_host.hpp"

#include "engine/services/local_placement_network.hpp"
#include "engine/services/pooled_cloud_store.hpp"
#include "game/platform/cloud_store.hpp"
#include "game/platform/interstitial_network.hpp"
#include "game/platform/offerwall.hpp"
#include "game/platform/placement_network.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace wj {
namespace {

namespace fs = std::filesystem;

// Member order matters: dir is taken from scratch, and the host is built in the constructor body
// once the configuration, directory and world all exist.
struct host_fixture {
    explicit host_fixture(const std::string& name, service_config c = default_service_config())
        : cfg(std::move(c)), scratch("host-" + name), dir(scratch.path()) {
        host = std::make_unique<service_host>(tw.w(), cfg, dir.string(), true);
    }
    // The host goes first, while the world and the directory it was given are still alive.
    ~host_fixture() { host.reset(); }
    service_config cfg;
    testing::scratch_dir scratch;
    fs::path dir;
    testing::test_world tw;
    std::unique_ptr<service_host> host;
};

// What the handlers hand to the main thread, and when it arrives there.
struct arrival {
    // An outcome that never arrives leaves -1 here, which fails the lower time bounds; comparing
    // frames alone would pass, as -1 equals -1 in both runs.
    std::int64_t frame = -1;
    double time = -1.0;
};

// A run's timing comes from the game's clock, not the machine's speed: the loaded event and the
// fetch outcome reach the main thread in the first frame after their latency has passed.
TEST(ServiceHost, OutcomesReachTheMainThreadInTheSameFrameEveryRun) {
    auto run = [](const std::string& name) {
        service_config c = default_service_config();
        c.network_a.fill_rate = 1.0;
        c.network_a.latency_seconds = 1.0;
        c.cloud.fetch_latency_seconds = 0.25;
        host_fixture f(name, c);
        f.host->cloud().backend().put("quillbramble2", c.ids.counter_object_id, {{"TotalCalls", 4}}, {});

        // The handlers share ownership because f, declared earlier, is torn down after these
        // locals are released.
        auto loaded = std::make_shared<arrival>();
        auto fetched = std::make_shared<arrival>();
        advert_network_a().initialise(service_ids().application_id);
        auto ad = advert_network_a().create_interstitial(service_ids().interstitial_unit_id);
        ad->on_loaded([loaded](interstitial&, const advert_event&) {
            // Frame and time are read inside the posted task, so they record when the main thread
            // runs it, not when the handler fired.
            post_to_main_thread([loaded] { *loaded = {frame_number(), real_time()}; });
        });
        ad->load(build_advert_request(service_ids().test_device_id));
        query_class("quillbramble2")
            .fetch(service_ids().counter_object_id)
            ->continue_with([fetched](const fetch_outcome& o) {
                if (o.ok() && o.record->get_int("TotalCalls") == 4) {
                    post_to_main_thread([fetched] { *fetched = {frame_number(), real_time()}; });
                }
            });
        f.tw.run_for(1.5);
        return std::make_pair(*loaded, *fetched);
    };
    const auto first = run("first");
    const auto second = run("second");
    // Two frames of slack at 60 frames a second: the loaded event must land from 1.0 s to just
    // under about 1.033 s, the fetch from 0.25 s to just under about 0.283 s.
    const double dt = 1.0 / 60.0;
    EXPECT_GE(first.first.time, 1.0);
    EXPECT_LT(first.first.time, 1.0 + 2 * dt);
    EXPECT_GE(first.second.time, 0.25);
    EXPECT_LT(first.second.time, 0.25 + 2 * dt);
    EXPECT_EQ(first.first.frame, second.first.frame);
    EXPECT_EQ(first.second.frame, second.second.frame);
}

TEST(ServiceHost, ServicesAreUninstalledWithTheHost) {
    { host_fixture f("uninstall"); }
    // The fixture's scope has closed, so the accessors must throw rather than hand out a service
    // of a destroyed host.
    EXPECT_THROW(advert_network_a(), std::logic_error);
    EXPECT_THROW(advert_network_b(), std::logic_error);
    EXPECT_THROW(offerwall_service(), std::logic_error);
    EXPECT_THROW(cloud_object_store(), std::logic_error);
}

TEST(ServiceHost, OfferwallLogsItsConnectionButNeverTheKey) {
    struct row {
        bool set_up;
        const char* line;
    };
    for (const row& r : {row{true, "offerwall: connected"}, row{false, "offerwall: error:"}}) {
        SCOPED_TRACE(r.line);
        service_config c = default_service_config();
        c.offerwall.set_up = r.set_up;
        host_fixture f("offerwall", c);
        offerwall_service().connect(service_ids().offerwall_sdk_key);
        const auto logs = f.tw.logged();
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_NE(logs[0].find(r.line), std::string::npos) << logs[0];
        // The key must be missing from the trace too, whether the connection succeeds or fails.
        for (const auto& line : f.tw.trace_lines()) {
            EXPECT_EQ(line.find(c.ids.offerwall_sdk_key.reveal()), std::string::npos) << line;
        }
    }
}

TEST(ServiceHost, PlacementIsReadyAfterItsLatencyAndShowsAStripForAWhile) {
    service_config c = default_service_config();
    c.network_b.latency_seconds = 2.0;
    c.network_b.card_seconds = 1.0;
    host_fixture f("placement", c);
    advert_network_b().initialise(service_ids().game_id, false);
    f.tw.run_for(1.9);
    EXPECT_FALSE(advert_network_b().is_ready("bannel"));
    // This brings the total to 2.1 s, just past the 2.0 s latency that 1.9 s fell short of.
    f.tw.run_for(0.2);
    EXPECT_TRUE(advert_network_b().is_ready("bannel"));
    advert_network_b().show("bannel");
    // A strip along the foot of the picture, no card over the game: presses still reach it.
    EXPECT_FALSE(f.host->cards().front().has_value());
    const auto strips = f.host->cards().banners();
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_FALSE(strips.front().top);
    EXPECT_FALSE(f.host->cards().press(f.tw.w().real_time(), true));
    // The strip lasts card_seconds, 1.0 s here, so 1.1 s outlives it; the shown count remains at 1
    // afterwards.
    f.tw.run_for(1.1);
    EXPECT_TRUE(f.host->cards().banners().empty());
    EXPECT_EQ(f.host->network_b().shown_count(), 1);
}

} // namespace
} // namespace wj
