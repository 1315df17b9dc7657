#pragma once
// A small pool of worker threads: the cloud store's task system. Built with no threads (the
// browser has none), the pool is a queue that its owner drains on the main thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace wj {

class worker_pool {
public:
    /// `threads` 0: no threads; submitted work waits until run_queued() or wait_idle().
    explicit worker_pool(int threads);
    /// Finishes the queued work, then joins the threads.
    ~worker_pool();
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    /// Queues work for a worker; safe from any thread, a worker included. Once the pool has
    /// stopped, the work runs at once on the caller's thread.
    void submit(std::function<void()> work);
    /// Finishes the queued work and joins the threads; later calls do nothing. Not from a worker.
    void stop();
    /// Blocks until the queue is empty and every worker is idle; without threads, runs the
    /// queue on the caller's thread.
    void wait_idle();
    /// True on one of this pool's threads.
    bool on_worker() const;
    /// Without threads: runs the queued work, and the work that it queues, on the caller's
    /// thread; returns how many pieces ran. With threads it does nothing and returns 0.
    std::size_t run_queued();
    bool threaded() const { return !threads_.empty(); }

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable work_cv_;
    std::condition_variable idle_cv_;
    std::deque<std::function<void()>> queue_;
    std::size_t busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> ids_; // fixed once the pool is built
};

} // namespace wj
