// Where the game finds the outside services: each slot hands out what was installed in it, and
// a service used before it is installed (or after it is taken away) is a fault naming it.

#include "tests/game/services/fake_services.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace wj::testing {
namespace {

TEST(ServiceSlot, EachServiceIsFoundWhereItWasInstalledAndNamedWhenMissing) {
    test_world tw;
    installed_fakes fakes;
    struct row {
        std::string name;
        std::function<const void*()> reach;
        const void* installed;
        std::function<void()> take_away;
    };
    const row rows[] = {
        {"advert network A", [] { return static_cast<const void*>(&advert_network_a()); }, &fakes.network_a,
         [] { install_advert_network_a(nullptr); }},
        {"advert network B", [] { return static_cast<const void*>(&advert_network_b()); }, &fakes.network_b,
         [] { install_advert_network_b(nullptr); }},
        {"the offerwall service", [] { return static_cast<const void*>(&offerwall_service()); }, &fakes.wall,
         [] { install_offerwall(nullptr); }},
        {"the cloud object store", [] { return static_cast<const void*>(&cloud_object_store()); }, &fakes.cloud,
         [] { install_cloud_store(nullptr); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.reach(), r.installed);
    }
    // Taking one away leaves the others where they are.
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        rows[k].take_away();
        try {
            rows[k].reach();
            ADD_FAILURE() << rows[k].name << " was reached after it was taken away";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()), rows[k].name + " is not installed");
        }
        for (std::size_t later = k + 1; later < std::size(rows); ++later) {
            EXPECT_EQ(rows[later].reach(), rows[later].installed) << rows[later].name;
        }
    }
}

} // namespace
} // namespace wj::testing
