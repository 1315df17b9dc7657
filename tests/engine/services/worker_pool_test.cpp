// The services built without threads (as in the browser): the same events and outcomes, handed
// over at the same frame ends, only run on the caller's thread.

#include "engine/services/local_interstitial_network.hpp"
#include "engine/services/pooled_cloud_store.hpp"
#include "engine/services/worker_pool.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace wj {
namespace {

namespace fs = std::filesystem;

TEST(WorkerPoolWithoutThreads, WorkWaitsForTheOwnerAndWhatItQueuesRunsInTheSameDrain) {
    worker_pool pool(0);
    EXPECT_FALSE(pool.threaded());
    std::vector<std::string> ran;
    pool.submit([&] {
        ran.push_back("first");
        pool.submit([&] { ran.push_back("queued by first"); });
    });
    pool.submit([&] { ran.push_back("second"); });
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(pool.run_queued(), 3u);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "queued by first"}));
    EXPECT_EQ(pool.run_queued(), 0u);

    // Stopping finishes what is queued; after that, work runs at once.
    pool.submit([&] { ran.push_back("left over"); });
    pool.stop();
    EXPECT_EQ(ran.back(), "left over");
    pool.submit([&] { ran.push_back("after stop"); });
    EXPECT_EQ(ran.back(), "after stop");
}

// One advert's life, step by step: what each frame end delivered.
std::vector<std::vector<std::string>> advert_frames(bool threaded, std::vector<std::thread::id>& threads) {
    local_interstitial_network::config c;
    c.latency_seconds = 0.5;
    c.fill_rate = 1.0;
    c.close_delay_seconds = 1.0;
    c.auto_close_seconds = 2.0;
    c.threaded = threaded;
    advert_cards cards;
    double now = 0.0;
    local_interstitial_network net(c, cards, [&] { return now; });
    net.initialise(secret("ca-app-pub-0000000000000000~0000000000"));

    std::vector<std::string> heard;
    auto note = [&](const std::string& what) {
        heard.push_back(what);
        threads.push_back(std::this_thread::get_id());
    };
    auto ad = net.create_interstitial("ca-app-pub-0000000000000000/0000000001");
    ad->on_loaded([&](interstitial&, const advert_event&) { note("loaded"); });
    ad->on_failed_to_load([&](interstitial&, const advert_failure& f) { note("failed " + f.message); });
    ad->on_opening([&](interstitial&, const advert_event&) { note("opening"); });
    ad->on_closed([&](interstitial&, const advert_event&) { note("closed"); });
    ad->load(build_advert_request());

    std::vector<std::vector<std::string>> frames;
    for (int frame = 1; frame <= 60; ++frame) {
        now = frame / 20.0;
        if (frame == 15) {
            ad->show();
        }
        cards.tick(now);
        net.advance_to(now);
        frames.push_back(std::exchange(heard, {}));
    }
    return frames;
}

TEST(InterstitialNetworkWithoutAThread, DeliversTheSameEventsAtTheSameFrameEndsOnTheCallersThread) {
    std::vector<std::thread::id> threaded_ids, caller_ids;
    const auto with_thread = advert_frames(true, threaded_ids);
    const auto without = advert_frames(false, caller_ids);
    EXPECT_EQ(without, with_thread);
    EXPECT_EQ(without[9], std::vector<std::string>{"loaded"});
    EXPECT_EQ(without[14], std::vector<std::string>{"opening"});
    EXPECT_EQ(without[54], std::vector<std::string>{"closed"});
    ASSERT_EQ(caller_ids.size(), 3u);
    for (const auto& id : caller_ids) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

fs::path fresh_store(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("wj_nothreads_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir / "cloud.sqlite";
}

// A fetch, its continuation and the save the continuation asks for, at frame ends 0.1 s apart
// with a latency of 0.25 s: what each frame end handed over.
std::vector<std::string> cloud_frames(int workers, const std::string& name) {
    pooled_cloud_store store(make_sqlite_cloud_backend(fresh_store(name).string(), 1.0), workers);
    const secret id("AbCdE12345");
    store.backend().put("quillbramble2", id, {{"TotalCalls", 3}}, {});
    double now = 1.0;
    store.pace_by([&] { return now; }, 0.25);
    std::string seen;
    auto task = cloud_query(store, "quillbramble2").fetch(id);
    task->continue_with([&](const fetch_outcome& o) {
        seen = o.ok() ? "TotalCalls " + std::to_string(o.record->get_int("TotalCalls").value_or(-1)) : o.failure;
        if (o.ok()) {
            o.record->increment("TotalCalls");
            o.record->save_in_background();
        }
    });
    std::vector<std::string> frames;
    for (int frame = 1; frame <= 4; ++frame) {
        now = 1.0 + frame / 10.0;
        store.advance_to(now);
        frames.push_back(std::exchange(seen, {}));
    }
    store.wait_idle();
    frames.push_back(
        "stored " + std::to_string(std::get<std::int64_t>(store.backend().read("quillbramble2", id).at("TotalCalls"))));
    return frames;
}

TEST(CloudStoreWithoutThreads, HandsOverTheFetchAtTheSameFrameEndAndSavesTheIncrement) {
    const auto without = cloud_frames(0, "none");
    EXPECT_EQ(without, (std::vector<std::string>{"", "", "TotalCalls 3", "", "stored 4"}));
    EXPECT_EQ(without, cloud_frames(2, "two"));
}

} // namespace
} // namespace wj
