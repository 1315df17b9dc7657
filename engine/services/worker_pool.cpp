/*
 * Runs submitted work in queue order, on worker threads or, when built with 0 threads, on
 * whichever thread calls run_queued, wait_idle or stop. mutex_ guards the queue, busy_ and
 * stopping_, and is released while work runs, so a piece may submit more. Workers leave only once
 * stopping_ is set and the queue is empty.
 */
#include "engine/services/worker_pool.hpp"

#include <algorithm>

namespace wj {

worker_pool::worker_pool(int threads) {
    if (threads == 0) {
        return;
    }
    const int n = std::max(1, threads);
    threads_.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        threads_.emplace_back([this] { run(); });
        ids_.push_back(threads_.back().get_id());
    }
}

worker_pool::~worker_pool() {
    stop();
}

void worker_pool::stop() {
    if (!threaded()) {
        run_queued();
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_cv_.notify_all();
    for (auto& t : threads_) {
        if (t.joinable()) {
            t.join();
        }
    }
}

void worker_pool::submit(std::function<void()> work) {
    {
        std::unique_lock lock(mutex_);
        // A worker's own submission is still queued while stopping, since that worker returns to
        // its loop and finds it. Other callers run theirs unlocked, because the work may call
        // submit itself.
        if (stopping_ && !on_worker()) {
            lock.unlock();
            work();
            return;
        }
        queue_.push_back(std::move(work));
    }
    work_cv_.notify_one();
}

void worker_pool::wait_idle() {
    if (!threaded()) {
        run_queued();
        return;
    }
    std::unique_lock lock(mutex_);
    // An empty queue is not enough: a piece still running, counted in busy_, may submit more.
    idle_cv_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

bool worker_pool::on_worker() const {
    const auto me = std::this_thread::get_id();
    return std::find(ids_.begin(), ids_.end(), me) != ids_.end();
}

std::size_t worker_pool::run_queued() {
    if (threaded()) {
        return 0;
    }
    std::size_t ran = 0;
    std::unique_lock lock(mutex_);
    while (!queue_.empty()) {
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        work = nullptr;
        ++ran;
        lock.lock();
    }
    return ran;
}

void worker_pool::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            // Stopping, and everything queued has been done.
            return;
        }
        auto work = std::move(queue_.front());
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        work();
        // Destroys the captures outside the lock and before busy_ falls, so they are gone when
        // wait_idle returns.
        work = nullptr;
        lock.lock();
        --busy_;
        if (queue_.empty() && busy_ == 0) {
            idle_cv_.notify_all();
        }
    }
}

} // namespace wj
