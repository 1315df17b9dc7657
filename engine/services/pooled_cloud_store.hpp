#pragma once
// The cloud store's task system: fetches and saves run on a small pool of worker threads over
// one backend, and continuations run on those workers. Connecting and every command happen
// there; the main thread never waits for the network.
//
// Paced by a clock (the game's), a fetch's outcome is handed to its continuations no earlier
// than `latency` seconds after the fetch on that clock. At the end of each frame, advance_to()
// waits while the outcomes due by then are handed over, so a run replays the same whether the
// store answered in a millisecond or in a tenth of a second. It waits for an outcome that has
// not arrived only until `latency` seconds of real time have passed since its fetch: in a
// window, where the game's clock keeps to real time, that is no wait at all; running headless,
// a frame may be held that long. An outcome that arrives later is handed over when it comes.
//
// With no workers (0: the browser, which has no threads) the same work queues up instead and
// advance_to() runs it on the main thread: fetches, continuations and saves run there, and an
// outcome is still handed over at the first frame end at or after its due time.

#include "engine/services/cloud_backends.hpp"
#include "game/platform/cloud_store.hpp"

#include <functional>
#include <memory>
#include <string_view>

namespace wj {

class pooled_cloud_store : public cloud_store {
public:
    /// How long closing the store waits for fetches and saves under way before it gives them up.
    static constexpr double closing_wait_seconds = 1.0;

    /// `log` must be safe from any thread (failed background saves are reported there).
    /// `workers` 0: no threads, everything runs inside advance_to().
    pooled_cloud_store(std::unique_ptr<cloud_backend> backend, int workers,
                       std::function<void(std::string_view)> log = {});
    /// Waits up to closing_wait_seconds for the work under way, then gives up what is left
    /// (saying so in the log) and stops the workers.
    ~pooled_cloud_store() override;
    pooled_cloud_store(const pooled_cloud_store&) = delete;
    pooled_cloud_store& operator=(const pooled_cloud_store&) = delete;

    /// Paces fetch outcomes by `clock` (read on the thread that fetches); see above.
    void pace_by(std::function<double()> clock, double latency_seconds);
    /// Main thread: the clock has reached `now`; returns once the outcomes due by then that have
    /// arrived (or arrive within their real-time latency) have been handed to their
    /// continuations and those have returned.
    void advance_to(double now);

    std::shared_ptr<fetch_task> fetch(std::string_view class_name, const secret& object_id) override;

    /// Blocks until every fetch and save so far has finished (tools and tests).
    void wait_idle();
    cloud_backend& backend();

    struct core;

private:
    void drain_on_caller();
    std::shared_ptr<core> core_;
};

} // namespace wj
