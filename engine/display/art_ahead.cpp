#include "engine/display/art_ahead.hpp"

#include "engine/display/fonts.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace wj {

namespace {

bool same(const art_definition* art, float pixels_per_unit, const art_definition* other, float other_ppu) {
    return art == other && pixels_per_unit == other_ppu;
}

// The thread only takes the processor when nothing else wants it: on a single core it runs
// while the game sleeps between frames, never in the middle of one.
void run_only_when_idle() {
#if defined(__linux__)
    sched_param p{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &p);
#endif
}

} // namespace

art_ahead::art_ahead(std::string assets_dir) : assets_dir_(std::move(assets_dir)) {
    thread_ = std::thread([this] { run(); });
}

art_ahead::~art_ahead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_one();
    thread_.join();
}

void art_ahead::ask(const art_definition& art, float pixels_per_unit) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back({&art, pixels_per_unit});
    }
    wake_.notify_one();
}

std::optional<inked_pixels> art_ahead::take(const art_definition& art, float pixels_per_unit) {
    const std::lock_guard lock(mutex_);
    const auto this_art_up_to = [&](const job& j) { return j.art == &art && j.pixels_per_unit <= pixels_per_unit; };
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), this_art_up_to), queue_.end());
    // The one being made now is not waited for: the thread runs only when the processor is
    // idle, which on a busy machine may be long after. It is made where it is drawn instead.
    if (making_ && this_art_up_to(*making_)) {
        taken_over_ = true;
    }
    std::optional<inked_pixels> out;
    auto found = std::find_if(ready_.begin(), ready_.end(), [&](const result& r) {
        return same(r.asked.art, r.asked.pixels_per_unit, &art, pixels_per_unit);
    });
    if (found != ready_.end()) {
        out = std::move(found->pixels);
    }
    ready_.erase(std::remove_if(ready_.begin(), ready_.end(), [&](const result& r) { return this_art_up_to(r.asked); }),
                 ready_.end());
    return out;
}

void art_ahead::forget() {
    const std::lock_guard lock(mutex_);
    queue_.clear();
    ready_.clear();
    ++generation_;
}

void art_ahead::wait_until_idle() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return queue_.empty() && !making_; });
}

std::size_t art_ahead::made() const {
    const std::lock_guard lock(mutex_);
    return made_;
}

void art_ahead::run() {
    run_only_when_idle();
    std::unique_ptr<font_set> fonts;
    bool fonts_tried = false;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            return;
        }
        const job j = queue_.front();
        queue_.pop_front();
        making_ = j;
        taken_over_ = false;
        const std::size_t generation = generation_;
        lock.unlock();
        std::optional<inked_pixels> made;
        try {
            const bool has_text = std::any_of(j.art->shapes.begin(), j.art->shapes.end(),
                                              [](const art_shape& s) { return s.kind == shape_kind::text; });
            if (has_text && !fonts_tried) {
                fonts_tried = true;
                fonts = std::make_unique<font_set>(assets_dir_);
            }
            if (!has_text || fonts) {
                made = trim_to_ink(rasterise(*j.art, j.pixels_per_unit, fonts.get()));
            }
        } catch (const std::exception&) {
            // Left for the first draw to make, which says what is wrong.
            made.reset();
        }
        lock.lock();
        making_.reset();
        if (generation == generation_ && !taken_over_) {
            made_ += made ? 1 : 0;
            ready_.push_back({j, std::move(made)});
        }
        finished_.notify_all();
    }
}

} // namespace wj
