#include "engine/services/pooled_cloud_store.hpp"

#include "engine/services/worker_pool.hpp"

#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

namespace wj {

namespace {
constexpr double clock_slack = 1e-7;
}

struct pooled_cloud_store::core {
    std::unique_ptr<cloud_backend> backend;
    std::function<void(std::string_view)> log;
    std::unique_ptr<worker_pool> pool;

    std::mutex mutex;
    std::condition_variable cv;
    std::function<double()> clock;
    double latency = 0.0;
    double published = -std::numeric_limits<double>::infinity();
    bool stopping = false;
    // Outcomes that are paced and not yet handed over, by the time they fall due.
    std::vector<std::pair<std::uint64_t, double>> undelivered;
    std::uint64_t next_ticket = 0;

    void say(const std::string& line) const {
        if (log) {
            log(line);
        }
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
            c->pool->submit([c, class_name, object_id, increments = std::move(increments)] {
                try {
                    c->backend->add(class_name, object_id, increments);
                } catch (const std::exception& e) {
                    // Nobody waits for a save; the log is the only place a failure can show.
                    c->say(std::string("cloud store: a record's save failed: ") + e.what());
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
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
    }
    core_->cv.notify_all();
    core_->pool->stop();
}

void pooled_cloud_store::pace_by(std::function<double()> clock, double latency_seconds) {
    std::lock_guard lock(core_->mutex);
    core_->clock = std::move(clock);
    core_->latency = latency_seconds;
}

void pooled_cloud_store::advance_to(double now) {
    std::unique_lock lock(core_->mutex);
    if (now > core_->published) {
        core_->published = now;
    }
    const auto delivered = [this] {
        for (const auto& [ticket, due] : core_->undelivered) {
            (void)ticket;
            if (due <= core_->published + clock_slack) {
                return false;
            }
        }
        return true;
    };
    // No fetch comes due by now: no worker waits for this clock.
    if (delivered()) {
        return;
    }
    core_->cv.notify_all();
    core_->cv.wait(lock, delivered);
}

std::shared_ptr<fetch_task> pooled_cloud_store::fetch(std::string_view class_name, const secret& object_id) {
    std::weak_ptr<core> weak = core_;
    auto task = std::make_shared<fetch_task>([weak](std::function<void()> work) {
        if (auto c = weak.lock()) {
            c->pool->submit(std::move(work));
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
            core_->undelivered.emplace_back(ticket, due);
        }
    }

    core_->pool->submit([c = core_, task, cls = std::string(class_name), id = object_id, paced, due, ticket] {
        fetch_outcome out;
        try {
            auto fields = c->backend->read(cls, id);
            out.record = std::make_shared<cloud_record>(cls, id, std::move(fields), make_saver(c));
        } catch (const std::exception& e) {
            out.failure = e.what();
        }
        if (paced) {
            std::unique_lock lock(c->mutex);
            c->cv.wait(lock, [&] { return c->stopping || c->published + clock_slack >= due; });
        }
        task->complete(std::move(out));
        if (paced) {
            std::lock_guard lock(c->mutex);
            for (auto it = c->undelivered.begin(); it != c->undelivered.end(); ++it) {
                if (it->first == ticket) {
                    c->undelivered.erase(it);
                    break;
                }
            }
        }
        c->cv.notify_all();
    });
    return task;
}

void pooled_cloud_store::wait_idle() {
    core_->pool->wait_idle();
}

cloud_backend& pooled_cloud_store::backend() {
    return *core_->backend;
}

} // namespace wj
