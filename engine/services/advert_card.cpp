/*
 * Keeps open cards in arrival order and banners beside them, both under one mutex. A card leaves
 * only through take_if, which hands its callback back to press (by way of close) or close_due to
 * run once the lock is released, so a callback may call this object again without deadlock. The
 * earliest closing time is kept apart in an atomic that tick reads without the lock; whatever
 * changes either list must bring it up to date before unlocking.
 */
#include "engine/services/advert_card.hpp"

#include <algorithm>

namespace wj {

std::uint64_t advert_cards::open(advert_card card, std::function<void()> on_closed) {
    std::lock_guard lock(mutex_);
    card.id = next_id_++;
    const std::uint64_t id = card.id;
    // A new card can only bring the earliest time forward, so one comparison is enough: with 30
    // stored, a card closing at 20 stores 20 and one closing at 40 changes nothing.
    note_closes_at(card.closes_at);
    cards_.push_back({std::move(card), std::move(on_closed)});
    return id;
}

std::optional<advert_card> advert_cards::front() const {
    std::lock_guard lock(mutex_);
    if (cards_.empty()) {
        return std::nullopt;
    }
    return cards_.front().card;
}

std::size_t advert_cards::open_count() const {
    std::lock_guard lock(mutex_);
    return cards_.size();
}

std::vector<std::function<void()>> advert_cards::take_if(const std::function<bool(const advert_card&)>& match) {
    std::vector<std::function<void()>> closed;
    std::lock_guard lock(mutex_);
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (match(it->card)) {
            closed.push_back(std::move(it->on_closed));
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }
    // This also covers the banners close_due has just erased; a time left in the past would send
    // every tick to the lock.
    recount_next_close();
    return closed;
}

bool advert_cards::press(double now, bool on_close_control) {
    std::uint64_t front_id = 0;
    {
        std::lock_guard lock(mutex_);
        if (cards_.empty()) {
            return false;
        }
        if (!on_close_control || now < cards_.front().card.close_enabled_at) {
            return true;
        }
        front_id = cards_.front().card.id;
    }
    // The mutex is not recursive, so it must be free before close takes it. Should another thread
    // close this card in between, its id matches nothing and the card behind it stays up.
    close(front_id);
    return true;
}

void advert_cards::note_closes_at(double at) {
    if (at < next_close_.load(std::memory_order_relaxed)) {
        next_close_.store(at, std::memory_order_release);
    }
}

void advert_cards::recount_next_close() {
    double next = std::numeric_limits<double>::infinity();
    for (const auto& e : cards_) {
        next = std::min(next, e.card.closes_at);
    }
    for (const auto& b : banners_) {
        next = std::min(next, b.closes_at);
    }
    next_close_.store(next, std::memory_order_release);
}

void advert_cards::close_due(double now) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(banners_, [now](const advert_banner& b) { return now >= b.closes_at; });
    }
    for (auto& fn : take_if([now](const advert_card& c) { return now >= c.closes_at; })) {
        if (fn) {
            fn();
        }
    }
}

void advert_cards::close(std::uint64_t id) {
    for (auto& fn : take_if([id](const advert_card& c) { return c.id == id; })) {
        if (fn) {
            fn();
        }
    }
}

void advert_cards::show_banner(advert_banner banner) {
    std::lock_guard lock(mutex_);
    std::erase_if(banners_, [&banner](const advert_banner& b) { return b.top == banner.top; });
    banners_.push_back(std::move(banner));
    // The strip just replaced may have held the earliest time, so a comparison with the new one
    // would not do.
    recount_next_close();
}

std::vector<advert_banner> advert_cards::banners() const {
    std::lock_guard lock(mutex_);
    return banners_;
}

} // namespace wj
