/*
 * Turns calls on adverts into events with a due time on the game's clock, and delivers them in due
 * order once advance_to() has published a late enough time. Adverts and the network share one
 * state holding the queue, the generator and the published time. Either run() on the network's
 * thread or advance_to() itself takes events out under the lock and delivers them with the lock
 * released, so handlers may schedule more. Queued events own their adverts, while adverts refer to
 * the state weakly and do nothing once it is gone. initialise() must come before a load that is to
 * succeed.
 */
#include "engine/services/local_interstitial_network.hpp"

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace wj {

namespace {

// Frame times are sums of steps; an event due at exactly a frame's time must not slip a frame.
constexpr double clock_slack = 1e-7;

class local_interstitial;
class local_banner;

enum class event_kind : std::uint8_t { load_outcome, opening, closed, banner_loaded };

// Set either `ad` or `strip`, which decides who receives the event. `filled` and `message` matter
// only to a load outcome.
struct pending_event {
    double due = 0.0;
    std::uint64_t seq = 0;
    event_kind kind = event_kind::load_outcome;
    std::shared_ptr<local_interstitial> ad;
    std::shared_ptr<local_banner> strip;
    bool filled = false;
    std::string message;
};

} // namespace

// Held by the network and by its thread's function, so it lasts until run() has returned. `cards`
// is a plain reference and must outlive the deliveries.
struct local_interstitial_network::state {
    config cfg;
    advert_cards& cards;
    std::function<double()> clock;

    // Guards the event list, next_seq, busy, stopping, thread_id and the generator.
    std::mutex mutex;
    // Wakes the network's thread for a new event, for time that has moved on, or to stop.
    std::condition_variable work_cv;
    // Wakes advance_to() when the thread finds nothing more that is due.
    std::condition_variable done_cv;
    // In no useful order after removals by due time; take_due() searches the whole list.
    std::vector<pending_event> events;
    std::uint64_t next_seq = 0;
    // Written by the main thread only; read under the lock, or by the main thread itself.
    std::atomic<double> published{-std::numeric_limits<double>::infinity()};
    // True while the thread delivers without the lock. That event has already left `events`, so
    // without this flag advance_to() could return while its handler still runs.
    bool busy = false;
    // Events scheduled and not yet delivered to the end, the one being delivered included:
    // while there are none, advance_to() needs no lock. Changed under the lock.
    std::atomic<std::size_t> outstanding{0};
    bool stopping = false;
    std::thread::id thread_id;

    std::mt19937_64 rng;
    std::atomic<int> initialised{0};

    state(config c, advert_cards& k, std::function<double()> clk)
        : cfg(std::move(c)), cards(k), clock(std::move(clk)), rng(cfg.seed) {}

    void schedule(pending_event e) {
        {
            std::lock_guard lock(mutex);
            // Numbered under the lock, so events with the same due time are delivered in the order
            // they were scheduled.
            e.seq = next_seq++;
            events.push_back(std::move(e));
            outstanding.fetch_add(1, std::memory_order_relaxed);
        }
        work_cv.notify_all();
    }

    // The same fractions on every standard library: the top 53 bits of the generator's word.
    bool draw_fill() {
        std::lock_guard lock(mutex);
        const double u = static_cast<double>(rng() >> 11) * 0x1.0p-53;
        // `u` runs from 0 up to but not including 1, so a rate of 1 fills every load and a rate of
        // 0 fills none.
        return u < cfg.fill_rate;
    }

    /// Takes the earliest event due by the published time, under the lock.
    std::optional<pending_event> take_due();
    void deliver(pending_event e);
    void run();
};

namespace {

class local_interstitial : public interstitial, public std::enable_shared_from_this<local_interstitial> {
public:
    local_interstitial(std::string unit, std::weak_ptr<local_interstitial_network::state> s)
        : interstitial(std::move(unit)), s_(std::move(s)) {}

    void load(const advert_request& request) override {
        auto s = s_.lock();
        if (!s) {
            return;
        }
        test_request_ = !request.test_device_id.empty();
        const double now = s->clock();
        pending_event e;
        e.kind = event_kind::load_outcome;
        e.ad = shared_from_this();
        // A load before initialise() fails through the queue too, so the handler is not called
        // from inside load(). It draws no number, which leaves the fill decisions of later loads
        // unchanged.
        if (s->initialised.load() == 0) {
            e.due = now;
            e.message = "Network A is not initialised";
        } else {
            // With a latency of 1.0, a load at 12.0 has its outcome due at 13.0. The fill is drawn
            // now, not at delivery, so delivery timing cannot change the sequence.
            e.due = now + s->cfg.latency_seconds;
            e.filled = s->draw_fill();
            if (!e.filled) {
                e.message = "No fill";
            }
        }
        s->schedule(std::move(e));
    }

    bool is_loaded() const override { return loaded_.load(); }

    void show() override {
        auto s = s_.lock();
        // exchange() tests and clears the flag in one step, so one filled load pays for one show.
        // A second show() does nothing until another load is filled.
        if (!s || !loaded_.exchange(false)) {
            return;
        }
        const double now = s->clock();
        advert_card card;
        card.title = test_request_ ? "Test advert" : "Advert";
        card.detail = unit_id();
        // With the default delay of 1.5, a card shown at 20.0 can be closed from 21.5.
        card.close_enabled_at = now + s->cfg.close_delay_seconds;
        if (s->cfg.auto_close_seconds) {
            card.closes_at = now + *s->cfg.auto_close_seconds;
        }
        // The card's callback holds the state weakly, so an open card does not keep a destroyed
        // network's state alive. It holds the advert strongly, so the closed event still has a
        // receiver if the game has dropped its own pointer.
        std::weak_ptr<local_interstitial_network::state> weak = s;
        auto self = shared_from_this();
        s->cards.open(std::move(card), [weak, self] {
            if (auto st = weak.lock()) {
                pending_event closed;
                closed.kind = event_kind::closed;
                closed.due = st->clock();
                closed.ad = self;
                st->schedule(std::move(closed));
            }
        });
        pending_event opening;
        opening.kind = event_kind::opening;
        opening.due = now;
        opening.ad = self;
        s->schedule(std::move(opening));
    }

    // On the network's thread.
    void deliver(const pending_event& e) {
        switch (e.kind) {
        case event_kind::load_outcome:
            if (e.filled) {
                // Set before the handlers hear of it, so one that calls show() at once finds the
                // advert loaded.
                loaded_.store(true);
                emit_loaded();
            } else {
                emit_failed_to_load(e.message);
            }
            break;
        case event_kind::opening:
            emit_opening();
            break;
        case event_kind::closed:
            emit_closed();
            break;
        // Banner events carry `strip` and go to local_banner; the case only completes the switch.
        case event_kind::banner_loaded:
            break;
        }
    }

private:
    std::weak_ptr<local_interstitial_network::state> s_;
    std::atomic<bool> loaded_{false};
    std::atomic<bool> test_request_{false};
};

class local_banner : public banner, public std::enable_shared_from_this<local_banner> {
public:
    local_banner(std::string unit, advert_size size, banner_position position,
                 std::weak_ptr<local_interstitial_network::state> s)
        : banner(std::move(unit), size, position), s_(std::move(s)) {}

    // Unlike an interstitial, a banner reports no failure: before initialise(), or without a fill,
    // the call simply ends and no event is scheduled.
    void load(const advert_request& request) override {
        auto s = s_.lock();
        if (!s || s->initialised.load() == 0) {
            return;
        }
        test_request_ = !request.test_device_id.empty();
        if (!s->draw_fill()) {
            return;
        }
        pending_event e;
        e.kind = event_kind::banner_loaded;
        e.due = s->clock() + s->cfg.latency_seconds;
        e.strip = shared_from_this();
        s->schedule(std::move(e));
    }

    // show() and the load's delivery may come in either order, even on two threads. Each raises
    // its own flag before reading the other's, so whichever comes second sees both and puts the
    // strip up. loaded_ stays set, so a later show() puts it up again.
    void show() override {
        show_requested_.store(true);
        if (loaded_.load()) {
            put_up();
        }
    }

    // On the network's thread.
    void deliver() {
        loaded_.store(true);
        if (show_requested_.load()) {
            put_up();
        }
    }

private:
    // Runs on the thread that called show(), or on the delivering one when the load finishes last.
    void put_up() {
        if (auto s = s_.lock()) {
            s->cards.show_banner({test_request_ ? "Test banner" : "Banner", size().width, size().height,
                                  position() == banner_position::top});
        }
    }

    std::weak_ptr<local_interstitial_network::state> s_;
    std::atomic<bool> loaded_{false};
    std::atomic<bool> show_requested_{false};
    std::atomic<bool> test_request_{false};
};

} // namespace

// The lock must be held. Of the events due, the earliest wins, and equal times go by seq: (due
// 13.0, seq 4), (13.0, seq 2) and (12.5, seq 7) come out as 7, 2, 4. Nothing is returned when none
// is due.
std::optional<pending_event> local_interstitial_network::state::take_due() {
    auto best = events.end();
    for (auto it = events.begin(); it != events.end(); ++it) {
        if (it->due <= published.load(std::memory_order_relaxed) + clock_slack &&
            (best == events.end() || it->due < best->due || (it->due == best->due && it->seq < best->seq))) {
            best = it;
        }
    }
    if (best == events.end()) {
        return std::nullopt;
    }
    pending_event e = std::move(*best);
    events.erase(best);
    return e;
}

// Call without the lock: a handler that loads or shows an advert takes it again in schedule(), and
// the mutex is not recursive.
void local_interstitial_network::state::deliver(pending_event e) {
    if (e.ad) {
        e.ad->deliver(e);
    } else if (e.strip) {
        e.strip->deliver();
    }
}

void local_interstitial_network::state::run() {
    std::unique_lock lock(mutex);
    for (;;) {
        if (stopping) {
            return;
        }
        auto e = take_due();
        if (!e) {
            // Nothing is due, so a waiting advance_to() may check again. The wait releases the
            // lock, and the loop looks at `stopping` and the list afresh after every wake, a
            // spurious one included.
            done_cv.notify_all();
            work_cv.wait(lock);
            continue;
        }
        // Raised before the lock is released, so the event is at no moment both out of the list
        // and unaccounted for.
        busy = true;
        lock.unlock();
        // Passed by value, so the event, and perhaps the last reference to its advert, is gone
        // before the lock is taken again.
        deliver(std::move(*e));
        e.reset();
        lock.lock();
        busy = false;
        // Counted off only after the handlers have returned. The release pairs with the acquire in
        // advance_to(), so a main thread that reads 0 also sees what the handlers wrote.
        outstanding.fetch_sub(1, std::memory_order_release);
    }
}

local_interstitial_network::local_interstitial_network(config c, advert_cards& cards, std::function<double()> clock)
    : s_(std::make_shared<state>(std::move(c), cards, std::move(clock))) {
    if (!s_->cfg.threaded) {
        return;
    }
    // The thread holds the state itself and not `this`, so run() does not depend on the network
    // object.
    thread_ = std::thread([s = s_] { s->run(); });
    std::lock_guard lock(s_->mutex);
    s_->thread_id = thread_.get_id();
}

local_interstitial_network::~local_interstitial_network() {
    {
        std::lock_guard lock(s_->mutex);
        s_->stopping = true;
        // Undelivered events hold interstitials that hold the state: break the circle.
        s_->events.clear();
        s_->outstanding.store(0, std::memory_order_relaxed);
    }
    // The thread may be asleep with nothing due, so it must be woken to see `stopping`. A delivery
    // under way is finished first, and join() waits for it.
    s_->work_cv.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void local_interstitial_network::initialise(const secret& application_id) {
    (void)application_id;
    // Loads only ask whether this is still 0; repeated calls just raise the count.
    s_->initialised.fetch_add(1);
}

std::shared_ptr<interstitial> local_interstitial_network::create_interstitial(std::string_view unit_id) {
    return std::make_shared<local_interstitial>(std::string(unit_id), s_);
}

std::shared_ptr<banner> local_interstitial_network::create_banner(std::string_view unit_id, advert_size size,
                                                                  banner_position position) {
    return std::make_shared<local_banner>(std::string(unit_id), size, position, s_);
}

void local_interstitial_network::advance_to(double now) {
    const bool threaded = s_->cfg.threaded;
    // A handler calling this on the network's thread would wait for its own delivery to end, which
    // would never happen.
    if (threaded && std::this_thread::get_id() == thread_.get_id()) {
        return;
    }
    // Published time does not go back: after 13.0, a call with 12.9 leaves 13.0 in place.
    if (now > s_->published.load(std::memory_order_relaxed)) {
        s_->published.store(now, std::memory_order_relaxed);
    }
    // Most frames no event waits at all: neither the lock nor the network's thread is needed.
    if (threaded && s_->outstanding.load(std::memory_order_acquire) == 0) {
        return;
    }
    std::unique_lock lock(s_->mutex);
    if (!threaded) {
        // No network thread: the events due by now are delivered here, in the same order.
        while (auto e = s_->take_due()) {
            // Released for each delivery so that handlers can schedule. An event they add that is
            // already due is picked up by this same loop.
            lock.unlock();
            s_->deliver(std::move(*e));
            e.reset();
            lock.lock();
        }
        return;
    }
    // Evaluated with the lock held, by the check below and again at each wake of the wait.
    auto all_delivered = [this] {
        if (s_->busy) {
            return false;
        }
        for (const auto& e : s_->events) {
            if (e.due <= s_->published.load(std::memory_order_relaxed) + clock_slack) {
                return false;
            }
        }
        return true;
    };
    // Most frames nothing falls due: the network's thread has nothing to do, so it is not woken
    // (a wake and a wait every frame cost more than the rest of a headless frame).
    if (all_delivered()) {
        return;
    }
    // The thread may have gone to sleep before the new time was published, so it needs this wake.
    // The wait then releases the lock, which run() needs to take the events.
    s_->work_cv.notify_all();
    s_->done_cv.wait(lock, all_delivered);
}

// Gives the default id, which matches no running thread, when the network was built without one.
std::thread::id local_interstitial_network::network_thread() const {
    std::lock_guard lock(s_->mutex);
    return s_->thread_id;
}

int local_interstitial_network::initialise_count() const {
    return s_->initialised.load();
}

} // namespace wj
