#pragma once
// The engine's fetch task: the outcome, once it is in, and the continuations waiting for it,
// guarded for the store's worker threads.

#include "game/platform/cloud_store.hpp"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace wj {

class pending_fetch final : public fetch_task {
public:
    /// Runs work on one of the store's worker threads.
    using executor = std::function<void(std::function<void()>)>;

    explicit pending_fetch(executor run_on_worker);

    void continue_with(continuation next) override;
    bool completed() const override;
    bool wait_for(double seconds) const override;
    const fetch_outcome& outcome() const override;

    /// Called once by the store, on a worker thread; the attached continuations run here. A
    /// second call changes nothing.
    void complete(fetch_outcome outcome);

private:
    executor run_on_worker_;
    mutable std::mutex mutex_;
    mutable std::condition_variable done_cv_;
    bool done_ = false;
    std::shared_ptr<const fetch_outcome> outcome_;
    std::vector<continuation> waiting_;
};

} // namespace wj
