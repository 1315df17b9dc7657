#include "engine/services/pooled_cloud_store.hpp"

#include "engine/services/pending_fetch.hpp"
#include "engine/services/worker_pool.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace wj {

namespace {
constexpr double clock_slack = 1e-7;
using steady = std::chrono::steady_clock;
} // namespace

struct pooled_cloud_store::core {
    std::unique_ptr<cloud_backend> backend;
    std::function<void(std::string_view)> log;
    std::unique_ptr<worker_pool> pool;

    std::mutex mutex;
    std::condition_variable cv;
    std::function<double()> clock;
    double latency = 0.0;
    // Written by the main thread only; read under the mutex, or by the main thread itself.
    std::atomic<double> published{-std::numeric_limits<double>::infinity()};
    // The store is closing: paced outcomes are handed over at once.
    bool stopping = false;
    // What was left has been given up: its failures are not reported one by one.
    bool gave_up = false;
    // Work queued on the pool or running there.
    std::size_t pending = 0;

    // A paced outcome not yet handed over.
    struct undelivered {
        std::uint64_t ticket;
        double due;                  // on the pacing clock
        steady::time_point deadline; // how long a frame may be held for it, in real time
        bool arrived;                // the backend has answered
        // Without threads a fetch cannot wait for its time on a worker: its hand-over waits
        // here until advance_to() reaches its due time.
        std::function<void()> hand_over = {};
    };
    std::vector<undelivered> waiting;
    // waiting.size(), changed under the mutex: while it is 0, advance_to() needs no lock.
    std::atomic<std::size_t> waiting_count{0};
    void counted() { waiting_count.store(waiting.size(), std::memory_order_release); }
    std::uint64_t next_ticket = 0;

    // The parked hand-over falling due first by now (`all`: the first parked at all), taken
    // out of its entry; the entry itself goes when the hand-over runs. Under the mutex.
    std::function<void()> take_parked(bool all) {
        auto best = waiting.end();
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            if (!it->hand_over || (!all && it->due > published.load(std::memory_order_relaxed) + clock_slack)) {
                continue;
            }
            if (best == waiting.end() || it->due < best->due || (it->due == best->due && it->ticket < best->ticket)) {
                best = it;
            }
        }
        if (best == waiting.end()) {
            return {};
        }
        std::function<void()> out = std::move(best->hand_over);
        best->hand_over = nullptr;
        return out;
    }

    void say(const std::string& line) const {
        if (log) {
            log(line);
        }
    }

    // Every piece of work goes through here, so that closing knows what is still under way.
    void run(const std::shared_ptr<core>& self, std::function<void()> work) {
        {
            std::lock_guard lock(mutex);
            ++pending;
        }
        pool->submit([self, work = std::move(work)] {
            work();
            {
                std::lock_guard lock(self->mutex);
                --self->pending;
            }
            self->cv.notify_all();
        });
    }

    undelivered* find(std::uint64_t ticket) {
        for (auto& w : waiting) {
            if (w.ticket == ticket) {
                return &w;
            }
        }
        return nullptr;
    }
};

namespace {

cloud_record::saver make_saver(const std::weak_ptr<pooled_cloud_store::core>& weak) {
    return
        [weak](const std::string& class_name, const secret& object_id, std::map<std::string, std::int64_t> increments) {
            auto c = weak.lock();
            if (!c) {
                return;
            }
            c->run(c, [c, class_name, object_id, increments = std::move(increments)] {
                try {
                    c->backend->add(class_name, object_id, increments);
                } catch (const std::exception& e) {
                    bool gave_up = false;
                    {
                        std::lock_guard lock(c->mutex);
                        gave_up = c->gave_up;
                    }
                    if (!gave_up) {
                        // Nobody waits for a save; the log is the only place a failure can show.
                        c->say(std::string("cloud store: a record's save failed: ") + e.what());
                    }
                }
            });
        };
}

} // namespace

pooled_cloud_store::pooled_cloud_store(std::unique_ptr<cloud_backend> backend, int workers,
                                       std::function<void(std::string_view)> log)
    : core_(std::make_shared<core>()) {
    core_->backend = std::move(backend);
    core_->log = std::move(log);
    core_->pool = std::make_unique<worker_pool>(workers);
}

pooled_cloud_store::~pooled_cloud_store() {
    if (!core_->pool->threaded()) {
        // Nothing runs beside the caller, so nothing can be stuck: what is queued runs now, and
        // the outcomes still waiting are handed over, as the threaded workers do when stopped.
        {
            std::lock_guard lock(core_->mutex);
            core_->stopping = true;
        }
        core_->pool->stop();
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(core_->mutex);
                next = core_->take_parked(true);
            }
            if (!next) {
                return;
            }
            // What it starts (a save) runs at once: the pool has stopped.
            next();
        }
    }
    std::unique_lock lock(core_->mutex);
    // Paced fetches hand over what they have at once; a save that their continuations start
    // still gets its chance below.
    core_->stopping = true;
    core_->cv.notify_all();
    const auto until = steady::now() + std::chrono::duration_cast<steady::duration>(
                                           std::chrono::duration<double>(closing_wait_seconds));
    const bool finished = core_->cv.wait_until(lock, until, [this] { return core_->pending == 0; });
    const std::size_t left = core_->pending;
    core_->gave_up = !finished;
    lock.unlock();
    if (!finished) {
        core_->backend->give_up();
        core_->say("cloud store: closing with " + std::to_string(left) + " fetch or save still unfinished after " +
                   std::to_string(static_cast<int>(closing_wait_seconds)) + " s: given up");
    }
    // The backend fails whatever is left at once, so the workers end promptly.
    core_->pool->stop();
}

void pooled_cloud_store::drain_on_caller() {
    for (;;) {
        const std::size_t ran = core_->pool->run_queued();
        std::function<void()> next;
        {
            std::lock_guard lock(core_->mutex);
            next = core_->take_parked(false);
        }
        if (next) {
            next();
        } else if (ran == 0) {
            return;
        }
    }
}

void pooled_cloud_store::pace_by(std::function<double()> clock, double latency_seconds) {
    std::lock_guard lock(core_->mutex);
    core_->clock = std::move(clock);
    core_->latency = latency_seconds;
}

void pooled_cloud_store::advance_to(double now) {
    if (now > core_->published.load(std::memory_order_relaxed)) {
        core_->published.store(now, std::memory_order_relaxed);
    }
    if (!core_->pool->threaded()) {
        drain_on_caller();
        return;
    }
    // Most frames no fetch waits for its outcome at all: the lock is not needed either.
    if (core_->waiting_count.load(std::memory_order_acquire) == 0) {
        return;
    }
    std::unique_lock lock(core_->mutex);
    // Most frames no fetch comes due: no worker waits for this clock, so none is woken.
    const auto any_due = [this] {
        for (const auto& w : core_->waiting) {
            if (w.due <= core_->published.load(std::memory_order_relaxed) + clock_slack) {
                return true;
            }
        }
        return false;
    };
    if (!any_due()) {
        return;
    }
    core_->cv.notify_all();
    for (;;) {
        bool handing_over = false;
        std::optional<steady::time_point> hold_until;
        const auto real_now = steady::now();
        for (const auto& w : core_->waiting) {
            if (w.due > core_->published.load(std::memory_order_relaxed) + clock_slack) {
                continue;
            }
            if (w.arrived) {
                handing_over = true;
            } else if (real_now < w.deadline && (!hold_until || w.deadline < *hold_until)) {
                hold_until = w.deadline;
            }
        }
        if (handing_over) {
            // The worker is running the continuations: no network in that.
            core_->cv.wait(lock);
        } else if (hold_until) {
            core_->cv.wait_until(lock, *hold_until);
        } else {
            return;
        }
    }
}

std::shared_ptr<fetch_task> pooled_cloud_store::fetch(std::string_view class_name, const secret& object_id) {
    std::weak_ptr<core> weak = core_;
    auto task = std::make_shared<pending_fetch>([weak](std::function<void()> work) {
        if (auto c = weak.lock()) {
            c->run(c, std::move(work));
        } else {
            work();
        }
    });

    bool paced = false;
    double due = 0.0;
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->clock) {
            paced = true;
            due = core_->clock() + core_->latency;
            ticket = core_->next_ticket++;
            const auto deadline = steady::now() + std::chrono::duration_cast<steady::duration>(
                                                      std::chrono::duration<double>(core_->latency));
            core_->waiting.push_back({ticket, due, deadline, false});
            core_->counted();
        }
    }

    core_->run(core_, [c = core_, task, cls = std::string(class_name), id = object_id, paced, due, ticket] {
        fetch_outcome out;
        try {
            auto fields = c->backend->read(cls, id);
            out.record = std::make_shared<cloud_record>(cls, id, std::move(fields), make_saver(c));
        } catch (const cloud_login_refused& e) {
            // A fault of the settings, not of the moment: the one failure worth a line.
            out.failure = e.what();
            c->say(e.what());
        } catch (const std::exception& e) {
            out.failure = e.what();
        }
        auto hand_over = [c, task, out = std::move(out), paced, ticket]() mutable {
            task->complete(std::move(out));
            if (paced) {
                std::lock_guard lock(c->mutex);
                for (auto it = c->waiting.begin(); it != c->waiting.end(); ++it) {
                    if (it->ticket == ticket) {
                        c->waiting.erase(it);
                        c->counted();
                        break;
                    }
                }
            }
            c->cv.notify_all();
        };
        if (paced) {
            std::unique_lock lock(c->mutex);
            auto* w = c->find(ticket);
            if (w) {
                w->arrived = true;
            }
            if (!c->pool->threaded()) {
                if (w && !c->stopping && c->published.load(std::memory_order_relaxed) + clock_slack < due) {
                    w->hand_over = std::move(hand_over);
                    return;
                }
            } else {
                c->cv.notify_all();
                c->cv.wait(lock, [&] {
                    return c->stopping || c->published.load(std::memory_order_relaxed) + clock_slack >= due;
                });
            }
        }
        hand_over();
    });
    return task;
}

void pooled_cloud_store::wait_idle() {
    if (!core_->pool->threaded()) {
        // Nothing runs beside the caller: what is queued runs now, paced outcomes in their time.
        drain_on_caller();
        return;
    }
    core_->pool->wait_idle();
}

cloud_backend& pooled_cloud_store::backend() {
    return *core_->backend;
}

} // namespace wj
