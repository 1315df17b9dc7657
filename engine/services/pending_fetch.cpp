/*
 * Holds the outcome of one fetch and the continuations attached before it came. complete() stores
 * the outcome, wakes blocked waiters and runs those continuations on its own thread, while one
 * attached later goes through the executor. The mutex is never held while a continuation runs, so
 * a continuation may call back into the task.
 */
#include "engine/services/pending_fetch.hpp"

#include "game/platform/frame_loop.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace wj {

pending_fetch::pending_fetch(executor run_on_worker) : run_on_worker_(std::move(run_on_worker)) {}

void pending_fetch::continue_with(continuation given) {
    // It runs on a worker; its hand-overs reach the world that asked for the fetch.
    continuation next = carrying_world(std::move(given));
    std::unique_lock lock(mutex_);
    if (!done_) {
        waiting_.push_back(std::move(next));
        return;
    }
    lock.unlock();
    // The queued work holds its own share of the outcome, so it can run after the task itself is
    // gone.
    auto self = outcome_;
    run_on_worker_([next = std::move(next), self] { next(*self); });
}

bool pending_fetch::completed() const {
    std::lock_guard lock(mutex_);
    return done_;
}

bool pending_fetch::wait_for(double seconds) const {
    std::unique_lock lock(mutex_);
    return done_cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; });
}

const fetch_outcome& pending_fetch::outcome() const {
    std::lock_guard lock(mutex_);
    if (!done_) {
        throw std::logic_error("fetch_task: outcome read before completion");
    }
    return *outcome_;
}

void pending_fetch::complete(fetch_outcome outcome) {
    std::vector<continuation> run;
    {
        std::lock_guard lock(mutex_);
        if (done_) {
            return;
        }
        outcome_ = std::make_shared<const fetch_outcome>(std::move(outcome));
        done_ = true;
        // Emptied under the same lock that sets done_, so no continuation is missed or run twice.
        run.swap(waiting_);
    }
    done_cv_.notify_all();
    for (auto& next : run) {
        next(*outcome_);
    }
}

} // namespace wj
