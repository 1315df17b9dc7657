#pragma once
// Stand-ins for the outside services, driven by the tests: advert network A delivers its events
// from a thread of its own when told to, the cloud store completes a fetch when told to, and
// network B and the offerwall record what they were asked.

#include "engine/services/pending_fetch.hpp"
#include "game/platform/cloud_store.hpp"
#include "game/platform/interstitial_network.hpp"
#include "game/platform/offerwall.hpp"
#include "game/platform/placement_network.hpp"
#include "game/platform/service_settings.hpp"
#include "game/services/AdsController.hpp"
#include "game/services/FirstTimeAds.hpp"
#include "game/services/InterstitialInitialisation.hpp"
#include "game/services/ServerComunication.hpp"
#include "tests/support/test_world.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace wj::testing {

/// Runs `fn` on a thread of its own and waits for it, as a network delivering an event does.
inline void on_another_thread(const std::function<void()>& fn) {
    std::thread t(fn);
    t.join();
}

class fake_interstitial : public interstitial {
public:
    explicit fake_interstitial(std::string unit) : interstitial(std::move(unit)) {}

    void load(const advert_request& request) override { requests.push_back(request); }
    bool is_loaded() const override { return loaded; }
    void show() override {
        if (loaded) {
            loaded = false;
            ++shows;
        }
    }

    // Each event comes from a thread of the network's own.
    void deliver_loaded() {
        loaded = true;
        on_another_thread([this] { emit_loaded(); });
    }
    void deliver_failed(const std::string& message) {
        on_another_thread([this, message] { emit_failed_to_load(message); });
    }
    void deliver_opening() {
        on_another_thread([this] { emit_opening(); });
    }
    void deliver_closed() {
        on_another_thread([this] { emit_closed(); });
    }

    std::vector<advert_request> requests;
    bool loaded = false;
    int shows = 0;
};

class fake_banner : public banner {
public:
    fake_banner(std::string unit, advert_size size, banner_position position)
        : banner(std::move(unit), size, position) {}
    void load(const advert_request& request) override { requests.push_back(request); }
    void show() override { ++shows; }

    std::vector<advert_request> requests;
    int shows = 0;
};

class fake_network_a : public interstitial_network {
public:
    void initialise(const secret& application_id) override { initialised.push_back(application_id); }
    std::shared_ptr<interstitial> create_interstitial(std::string_view unit_id) override {
        ads.push_back(std::make_shared<fake_interstitial>(std::string(unit_id)));
        return ads.back();
    }
    std::shared_ptr<banner> create_banner(std::string_view unit_id, advert_size size,
                                          banner_position position) override {
        banners.push_back(std::make_shared<fake_banner>(std::string(unit_id), size, position));
        return banners.back();
    }

    fake_interstitial& latest() { return *ads.back(); }

    std::vector<secret> initialised;
    std::vector<std::shared_ptr<fake_interstitial>> ads;
    std::vector<std::shared_ptr<fake_banner>> banners;
};

class fake_network_b : public placement_network {
public:
    void initialise(std::string_view id, bool test) override {
        game_ids.emplace_back(id);
        test_mode = test;
    }
    bool is_ready(std::string_view placement_id) override {
        asked.emplace_back(placement_id);
        return ready;
    }
    void show(std::string_view placement_id) override { shown.emplace_back(placement_id); }

    std::vector<std::string> game_ids;
    bool test_mode = true;
    bool ready = false;
    std::vector<std::string> asked;
    std::vector<std::string> shown;
};

class fake_offerwall : public offerwall {
public:
    void connect(const secret& sdk_key) override { keys.push_back(sdk_key); }
    std::vector<secret> keys;
};

/// Fetches wait until the test completes them; saves are recorded, not applied.
class fake_cloud_store : public cloud_store {
public:
    struct fetch_call {
        std::string class_name;
        secret object_id;
        std::shared_ptr<pending_fetch> task;
    };

    std::shared_ptr<fetch_task> fetch(std::string_view class_name, const secret& object_id) override {
        // Continuations attached after completion run on the completing thread's stand-in.
        auto task = std::make_shared<pending_fetch>([](std::function<void()> work) { on_another_thread(work); });
        fetches.push_back({std::string(class_name), object_id, task});
        return task;
    }

    /// Completes the latest fetch with a record of these fields, on a worker thread.
    void complete_with(std::map<std::string, cloud_value, std::less<>> fields) {
        const auto& call = fetches.back();
        auto record = std::make_shared<cloud_record>(
            call.class_name, call.object_id, std::move(fields),
            [this](const std::string&, const secret&, std::map<std::string, std::int64_t> increments) {
                saved_increments.push_back(std::move(increments));
            });
        auto task = call.task;
        on_another_thread([task, record] { task->complete({record, {}}); });
    }
    void fail(const std::string& why) {
        auto task = fetches.back().task;
        on_another_thread([task, why] { task->complete({nullptr, why}); });
    }

    std::vector<fetch_call> fetches;
    std::vector<std::map<std::string, std::int64_t>> saved_increments;
};

inline service_identifiers test_ids() {
    service_identifiers ids;
    ids.application_id = secret("wjnet-a-pub0000000000000001~0000000001");
    ids.interstitial_unit_id = "wjnet-a-pub0000000000000001/0000000002";
    ids.banner_unit_id = "wjnet-a-pub0000000000000001/0000000003";
    ids.test_device_id = "0123456789ABCDEF0123456789ABCDEF";
    ids.game_id = "7654321";
    ids.offerwall_sdk_key = secret(std::string(60, 'k'));
    ids.counter_object_id = secret("Counter001");
    return ids;
}

/// Installs the fakes and the identifiers in the current world for one test.
struct installed_fakes {
    installed_fakes() {
        install_service_ids(test_ids());
        install_advert_network_a(&network_a);
        install_advert_network_b(&network_b);
        install_offerwall(&wall);
        install_cloud_store(&cloud);
    }
    ~installed_fakes() {
        install_advert_network_a(nullptr);
        install_advert_network_b(nullptr);
        install_offerwall(nullptr);
        install_cloud_store(nullptr);
        install_service_ids({});
    }
    installed_fakes(const installed_fakes&) = delete;
    installed_fakes& operator=(const installed_fakes&) = delete;

    fake_network_a network_a;
    fake_network_b network_b;
    fake_offerwall wall;
    fake_cloud_store cloud;
};

/// The texts of the lines logged so far.
inline std::vector<std::string> logged(test_world& tw) {
    return tw.logged();
}

} // namespace wj::testing
