// The worker pool built without threads (as in the browser): work waits for its owner to run it,
// in the order it was submitted.

#include "engine/services/worker_pool.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wj {
namespace {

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

} // namespace
} // namespace wj
