#pragma once
// Advert network A: full-screen interstitials and banners, by unit identifier.
//
// Loading runs in the background. Every event of an interstitial (loaded, failed to load,
// opening, closed) is delivered on a thread of the network's own, never on the main thread: a
// handler that touches the game hands its work over with post_to_main_thread.

#include "platform/frame_loop.hpp"
#include "platform/service_settings.hpp"
#include "platform/service_slot.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wj {

/// What an advert is asked for with; an empty test device asks as an ordinary device.
struct advert_request {
    std::string test_device_id;
};

inline advert_request build_advert_request() {
    return {};
}
inline advert_request build_advert_request(std::string_view test_device_id) {
    return {std::string(test_device_id)};
}

/// The arguments of the loaded, opening and closed events: there are none to speak of.
struct advert_event {};
/// The arguments of a failed load.
struct advert_failure {
    std::string message;
};

class interstitial {
public:
    using handler = std::function<void(interstitial& sender, const advert_event& args)>;
    using failure_handler = std::function<void(interstitial& sender, const advert_failure& args)>;

    virtual ~interstitial() = default;
    interstitial(const interstitial&) = delete;
    interstitial& operator=(const interstitial&) = delete;

    const std::string& unit_id() const { return unit_id_; }

    /// Starts loading in the background; the outcome arrives as a loaded or failed event.
    virtual void load(const advert_request& request) = 0;
    /// True when the advert can be shown now.
    virtual bool is_loaded() const = 0;
    /// Opens the advert over the game: the opening event follows, and the closed event once the
    /// player dismisses it. Does nothing when nothing is loaded.
    virtual void show() = 0;

    // Handlers may be attached from any thread, several per event; one attached after an event
    // has been delivered receives only the later ones. An interstitial that is replaced by a
    // newer one keeps its handlers and goes on delivering.
    void on_loaded(handler h) { add(loaded_, std::move(h)); }
    void on_failed_to_load(failure_handler h) { add(failed_, std::move(h)); }
    void on_opening(handler h) { add(opening_, std::move(h)); }
    void on_closed(handler h) { add(closed_, std::move(h)); }

protected:
    explicit interstitial(std::string unit_id) : unit_id_(std::move(unit_id)) {}

    // Called by the network on its own thread; handlers run in the order they were attached.
    void emit_loaded() { emit(loaded_, advert_event{}); }
    void emit_failed_to_load(std::string message) { emit(failed_, advert_failure{std::move(message)}); }
    void emit_opening() { emit(opening_, advert_event{}); }
    void emit_closed() { emit(closed_, advert_event{}); }

private:
    template <class H> void add(std::vector<H>& list, H h) {
        // The network runs it on its own thread; its hand-overs reach the world that attached it.
        H carried = h ? H(carrying_world(std::move(h))) : H();
        std::lock_guard lock(mutex_);
        list.push_back(std::move(carried));
    }
    template <class H, class Args> void emit(const std::vector<H>& list, const Args& args) {
        std::vector<H> copy;
        {
            std::lock_guard lock(mutex_);
            copy = list;
        }
        // Outside the lock, so a handler may attach more handlers.
        for (const auto& h : copy) {
            if (h) {
                h(*this, args);
            }
        }
    }

    std::string unit_id_;
    std::mutex mutex_;
    std::vector<handler> loaded_;
    std::vector<failure_handler> failed_;
    std::vector<handler> opening_;
    std::vector<handler> closed_;
};

struct advert_size {
    int width = 0;
    int height = 0;
};
/// The standard banner, in density-independent points.
inline constexpr advert_size standard_banner{320, 50};

enum class banner_position { top, bottom };

class banner {
public:
    virtual ~banner() = default;
    const std::string& unit_id() const { return unit_id_; }
    advert_size size() const { return size_; }
    banner_position position() const { return position_; }

    /// Loads in the background; the banner appears once loaded if show() has been called.
    virtual void load(const advert_request& request) = 0;
    virtual void show() = 0;

protected:
    banner(std::string unit_id, advert_size size, banner_position position)
        : unit_id_(std::move(unit_id)), size_(size), position_(position) {}

private:
    std::string unit_id_;
    advert_size size_;
    banner_position position_;
};

class interstitial_network {
public:
    virtual ~interstitial_network() = default;
    /// May be called more than once in a process; nothing is read back.
    virtual void initialise(const secret& application_id) = 0;
    /// A new interstitial, not yet loaded.
    virtual std::shared_ptr<interstitial> create_interstitial(std::string_view unit_id) = 0;
    virtual std::shared_ptr<banner> create_banner(std::string_view unit_id, advert_size size,
                                                  banner_position position) = 0;
};

namespace detail {
inline constexpr service_slot<interstitial_network> network_a_slot{"advert network A"};
}

/// The installed advert network A. The engine installs one at start-up; tests install fakes.
inline interstitial_network& advert_network_a() {
    return detail::network_a_slot.get();
}
/// Main thread; the network must outlive its use (null uninstalls).
inline void install_advert_network_a(interstitial_network* network) {
    detail::network_a_slot.install(network);
}

} // namespace wj
