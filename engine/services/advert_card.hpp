#pragma once
// What an open advert looks like to the player: a card over the game with a close control, and
// a banner strip. Our advert networks put cards up; the renderer draws the front card and sends
// presses here before the game sees them. Safe from any thread: the networks' threads and the
// main thread both touch it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wj {

struct advert_card {
    std::uint64_t id = 0;
    std::string title;
    std::string detail;
    /// The close control answers presses from then on.
    double close_enabled_at = 0.0;
    /// The card closes by itself then (never: infinity).
    double closes_at = std::numeric_limits<double>::infinity();
};

/// A strip along the top or bottom edge; it never takes a press.
struct advert_banner {
    std::string title;
    int width = 320;
    int height = 50;
    bool top = true;
    /// On the game's real-time clock; it stays for good by default.
    double closes_at = std::numeric_limits<double>::infinity();
};

class advert_cards {
public:
    /// Puts a card up (behind any card already up). `on_closed` runs once, outside the lock,
    /// on the thread that closes the card.
    std::uint64_t open(advert_card card, std::function<void()> on_closed);
    /// The card to draw over the game now, if any.
    std::optional<advert_card> front() const;
    std::size_t open_count() const;

    /// A press while a card is up belongs to the card, never to the game: returns true then.
    /// On the close control, once it is enabled, it closes the front card.
    bool press(double now, bool on_close_control);
    /// Closes the cards and strips whose time is up. Called every frame: while nothing is due it
    /// returns without taking the lock.
    void tick(double now) {
        if (now >= next_close_.load(std::memory_order_acquire)) {
            close_due(now);
        }
    }

    /// Shows a strip, in place of any strip already along the same edge.
    void show_banner(advert_banner banner);
    /// Every strip up now, in the order shown.
    std::vector<advert_banner> banners() const;

private:
    /// Closes one card: the close control's press is the one way in, through press().
    void close(std::uint64_t id);
    struct entry {
        advert_card card;
        std::function<void()> on_closed;
    };
    /// Removes the matching cards; their callbacks run after the lock is released.
    std::vector<std::function<void()>> take_if(const std::function<bool(const advert_card&)>& match);
    void close_due(double now);
    /// The earliest time a card or strip closes by itself. Under the lock.
    void note_closes_at(double at);
    void recount_next_close();

    mutable std::mutex mutex_;
    std::vector<entry> cards_;
    std::vector<advert_banner> banners_;
    std::uint64_t next_id_ = 1;
    /// No card or strip closes by itself before then: written under the lock, read without it.
    std::atomic<double> next_close_{std::numeric_limits<double>::infinity()};
};

} // namespace wj
