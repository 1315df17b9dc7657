// The start-up sequence against the real cloud stores: installations launched one after
// another share one counter, and exactly those whose count read is a whole multiple of the
// period connect to the offerwall.

#include "engine/services/local_offerwall.hpp"
#include "engine/services/pooled_cloud_store.hpp"
#include "engine/services/service_config.hpp"
#include "engine/services/service_host.hpp"
#include "game/services/ServerComunication.hpp"
#include "game/services/register.hpp"
#include "tests/game/services/fake_services.hpp"
#include "tests/support/loopback_servers.hpp"
#include "tests/support/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace wj {
namespace {

namespace fs = std::filesystem;

std::optional<int> redis_port() {
    const char* p = std::getenv("WJ_REDIS_PORT");
    if (p == nullptr || *p == '\0') {
        return std::nullopt;
    }
    return std::atoi(p);
}

class SharedCounter : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "redis" && !redis_port()) {
            GTEST_SKIP() << "WJ_REDIS_PORT is not set (tools/with-services starts a Redis server)";
        }
        dir = testing::scratch_path("startup-" + GetParam());
        fs::remove_all(dir);
        fs::create_directories(dir);
        cfg = default_service_config();
        cfg.cloud.backend = GetParam();
        if (auto port = redis_port()) {
            cfg.cloud.redis_port = *port;
        }
        // A record of this run's own, so runs against a shared server do not meet, in a class
        // of the settings' choosing that the start-up sequence must follow.
        cfg.ids.counter_object_id = secret(("S" + std::to_string(::getpid()) + "000000000").substr(0, 10));
        cfg.ids.counter_class = "walljumpTrialCounter";
    }
    void TearDown() override { fs::remove_all(dir); }

    std::int64_t count_now(pooled_cloud_store& store) {
        const cloud_fields f = store.backend().read(cfg.ids.counter_class, cfg.ids.counter_object_id);
        return std::get<std::int64_t>(f.at("TotalCalls"));
    }

    fs::path dir;
    service_config cfg;
};

TEST_P(SharedCounter, ChoosesTheInstallationsThatReadAMultipleOfThePeriod) {
    std::ostringstream out, err;
    ASSERT_EQ(create_counter(cfg, dir.string(), "10", out, err), 0) << err.str();
    auto store = open_cloud_store(cfg, dir.string());
    const std::int64_t start = count_now(*store);

    constexpr int installations = 200;
    int chosen = 0;
    for (int i = 0; i < installations; ++i) {
        const std::int64_t will_read = count_now(*store);
        testing::test_world tw{register_services_components};
        testing::installed_fakes fakes;
        auto ids = testing::test_ids();
        ids.counter_object_id = cfg.ids.counter_object_id;
        ids.counter_class = cfg.ids.counter_class;
        install_service_ids(ids);
        install_cloud_store(store.get());
        tw.w().create_entity("startup").add<ServerComunication>();
        tw.step();
        // The fetch, its continuation and the record's save run on the store's workers.
        store->wait_idle();
        tw.step(2);
        const bool connected = fakes.wall.keys.size() == 1;
        EXPECT_EQ(connected, will_read % 10 == 0) << "installation " << i << " read " << will_read;
        EXPECT_EQ(tw.store().get_int("isAppFlyerCalled", 0) == 1, connected);
        EXPECT_EQ(tw.store().get_int("isParseCalledNew", 0), 1);
        EXPECT_EQ(tw.saved().saves, 1);
        chosen += connected ? 1 : 0;
    }
    EXPECT_EQ(count_now(*store), start + installations);
    EXPECT_EQ(chosen, installations / 10);
}

INSTANTIATE_TEST_SUITE_P(Backends, SharedCounter, ::testing::Values("sqlite", "redis"),
                         [](const auto& param_info) { return param_info.param; });

// A counter server whose login the settings get wrong: the visit fails as any store error
// does, the game goes on, and the one line about it names the cause and never the password.
TEST(ServerComunicationLogin, RefusedLoginIsAFailedVisitWithOneLineAndNoPassword) {
    const testing::redis_with_login guarded;
    ASSERT_TRUE(guarded.port()) << "redis-server could not be started on loopback";
    const std::string wrong = "N0tThePass";
    service_config cfg = default_service_config();
    cfg.cloud.backend = "redis";
    cfg.cloud.redis_port = *guarded.port();
    cfg.cloud.redis_user = testing::redis_with_login::counter_user;
    cfg.cloud.redis_password = secret(wrong);

    {
        testing::test_world tw{register_services_components};
        service_host services(tw.w(), cfg, "", true);
        tw.w().create_entity("startup").add<ServerComunication>();
        for (int frame = 0; frame < 600 && tw.store().get_int("isParseCalledNew", 0) == 0; ++frame) {
            tw.step();
        }
        tw.step(3);
        EXPECT_EQ(tw.store().get_int("isParseCalledNew", 0), 1);
        EXPECT_EQ(tw.store().get_int("isAppFlyerCalled", 0), 0);
        EXPECT_EQ(tw.saved().saves, 0);
        EXPECT_FALSE(services.offerwall_stand_in().connected());
        std::vector<std::string> cloud_lines;
        for (const auto& line : testing::logged(tw)) {
            if (line.rfind("cloud store:", 0) == 0) {
                cloud_lines.push_back(line);
            }
        }
        ASSERT_EQ(cloud_lines.size(), 1u);
        EXPECT_NE(cloud_lines[0].find("refused the login of user \"counter\""), std::string::npos) << cloud_lines[0];
        for (const auto& line : tw.trace_lines()) {
            EXPECT_EQ(line.find(wrong), std::string::npos) << line;
        }
    }
}

} // namespace
} // namespace wj
