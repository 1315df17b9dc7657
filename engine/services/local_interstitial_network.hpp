#pragma once
// Advert network A as our own stand-in: house adverts shown as cards over the game.
//
// How it stays reproducible. The network keeps its own seeded generator and draws each load's
// fill decision when load() is called, on the main thread, in call order. Its clock is the
// game's simulated one: at the end of every frame the host publishes the frame's time with
// advance_to(), and the network's thread delivers every event that has fallen due by then
// (a load's outcome `latency` seconds after the load, opening at once after show(), closed once
// the card is dismissed). advance_to() returns only when those deliveries are done, so whatever
// the handlers hand to the main thread is there for the next frame, whatever the machine's
// speed. Events still arrive on the network's own thread, never on the main thread.
//
// Built without a thread (`threaded` false: the browser has none), advance_to() delivers the
// due events itself, on the main thread, in the same order; the handlers hand their work to the
// main thread's queue as always, so the game sees it at the same frame.

#include "engine/services/advert_card.hpp"
#include "game/platform/interstitial_network.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace wj {

class local_interstitial_network : public interstitial_network {
public:
    struct config {
        double latency_seconds = 1.0;
        double fill_rate = 0.9;
        std::uint64_t seed = 1;
        double close_delay_seconds = 1.5;
        /// When set (no display), an open advert closes by itself after this long.
        std::optional<double> auto_close_seconds;
        /// False: no network thread; advance_to() delivers the events.
        bool threaded = true;
    };

    /// `clock` reads the game's real-time clock on the main thread.
    local_interstitial_network(config c, advert_cards& cards, std::function<double()> clock);
    ~local_interstitial_network() override;
    local_interstitial_network(const local_interstitial_network&) = delete;
    local_interstitial_network& operator=(const local_interstitial_network&) = delete;

    void initialise(const secret& application_id) override;
    std::shared_ptr<interstitial> create_interstitial(std::string_view unit_id) override;
    std::shared_ptr<banner> create_banner(std::string_view unit_id, advert_size size,
                                          banner_position position) override;

    /// Main thread: the game's clock has reached `now`. Returns once every event due by then
    /// has been delivered on the network's thread.
    void advance_to(double now);

    std::thread::id network_thread() const;
    int initialise_count() const;

    struct state;

private:
    std::shared_ptr<state> s_;
    std::thread thread_;
};

} // namespace wj
