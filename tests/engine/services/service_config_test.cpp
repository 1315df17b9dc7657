#include "engine/services/service_config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace wj {
namespace {

std::string with(const std::string& section, const std::string& key, const std::string& value_json) {
    return "{\"" + section + "\": {\"" + key + "\": " + value_json + "}}";
}

// Each identifier against its form: the good ones load, each bad one is refused naming the
// setting and the file, and never quoting the value.
TEST(ServiceSettings, IdentifiersAreCheckedAgainstTheirForms) {
    struct row {
        const char* section;
        const char* key;
        std::string value;
        bool good;
    };
    const std::string pub = "wjnet-a-pub4829105573620184";
    const row rows[] = {
        {"network_a", "application_id", pub + "~0000000001", true},
        {"network_a", "application_id", pub + "/0000000001", false}, // a unit, not an application
        {"network_a", "application_id", pub + "~000000001", false},  // 9 digits
        {"network_a", "application_id", "wjnet-a-pub482910557362018x~0000000001", false},
        {"network_a", "application_id", "wjnet-a-pux4829105573620184~0000000001", false},
        {"network_a", "interstitial_unit_id", pub + "/9999999999", true},
        {"network_a", "interstitial_unit_id", pub + "~9999999999", false},
        {"network_a", "interstitial_unit_id", "wjnet-a-pub1111111111111111/9999999999", false}, // other publisher
        {"network_a", "banner_unit_id", pub + "/1234567890", true},
        {"network_a", "banner_unit_id", pub + "/7391058246", false}, // the interstitial's own unit
        {"network_a", "test_device_id", "0123456789ABCDEF0123456789ABCDEF", true},
        {"network_a", "test_device_id", "0123456789abcdef0123456789abcdef", false},
        {"network_a", "test_device_id", "0123456789ABCDEF0123456789ABCDE", false},
        {"network_b", "game_id", "0000007", true},
        {"network_b", "game_id", "123456", false},
        {"network_b", "game_id", "12345a7", false},
        {"offerwall", "sdk_key", std::string(30, 'a') + std::string(20, 'Z') + "0123456789", true},
        {"offerwall", "sdk_key", std::string(59, 'a'), false},
        {"offerwall", "sdk_key", std::string(59, 'a') + "-", false},
        {"cloud", "counter_object_id", "aZ09aZ09aZ", true},
        {"cloud", "counter_object_id", "aZ09aZ09a_", false},
        {"cloud", "counter_object_id", "aZ09aZ09aZ0", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.section) + "." + r.key + " = " + r.value);
        const std::string text = with(r.section, r.key, "\"" + r.value + "\"");
        if (r.good) {
            EXPECT_NO_THROW(parse_service_config(text, "custom.json"));
            continue;
        }
        try {
            parse_service_config(text, "custom.json");
            ADD_FAILURE() << "accepted";
        } catch (const settings_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("custom.json"), std::string::npos) << what;
            EXPECT_NE(what.find(std::string("\"") + r.section + "." + r.key + "\""), std::string::npos) << what;
            EXPECT_EQ(what.find(r.value), std::string::npos) << what;
        }
    }
}

TEST(ServiceSettings, OtherFaultsNameTheSetting) {
    struct row {
        std::string text;
        const char* named;
    };
    const row rows[] = {
        {with("network_a", "fill_rate", "1.5"), "network_a.fill_rate"},
        {with("network_a", "latency_seconds", "\"soon\""), "network_a.latency_seconds"},
        {with("network_a", "fil_rate", "0.5"), "network_a.fil_rate"},
        {with("cloud", "backend", "\"postgres\""), "cloud.backend"},
        {with("cloud", "redis_port", "70000"), "cloud.redis_port"},
        {"{\"adverts\": {}}", "adverts"},
        {"{\"network_a\": {\"seed\": 1,}}", "line 1"},
        {"{\"network_a\": {\"fill_rate\": 66E6666}}", "number overflow"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        try {
            parse_service_config(r.text, "custom.json");
            ADD_FAILURE() << "accepted";
        } catch (const settings_error& e) {
            EXPECT_NE(std::string(e.what()).find(r.named), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("custom.json"), std::string::npos) << e.what();
        }
    }
}

TEST(ServiceSettings, ExampleFileHoldsTheDefaults) {
    const char* assets = std::getenv("WJ_ASSETS");
    ASSERT_NE(assets, nullptr);
    const std::string path = std::string(assets) + "/settings.example.json";
    const service_config file = load_service_config(path);
    const service_config builtin = default_service_config();
    EXPECT_EQ(file.ids.application_id, builtin.ids.application_id);
    EXPECT_EQ(file.ids.interstitial_unit_id, builtin.ids.interstitial_unit_id);
    EXPECT_EQ(file.ids.banner_unit_id, builtin.ids.banner_unit_id);
    EXPECT_EQ(file.ids.test_device_id, builtin.ids.test_device_id);
    EXPECT_EQ(file.ids.game_id, builtin.ids.game_id);
    EXPECT_EQ(file.ids.offerwall_sdk_key, builtin.ids.offerwall_sdk_key);
    EXPECT_EQ(file.ids.counter_object_id, builtin.ids.counter_object_id);
    EXPECT_EQ(file.network_a.fill_rate, builtin.network_a.fill_rate);
    EXPECT_EQ(file.network_a.latency_seconds, builtin.network_a.latency_seconds);
    EXPECT_EQ(file.cloud.backend, builtin.cloud.backend);
    EXPECT_EQ(file.cloud.fetch_latency_seconds, builtin.cloud.fetch_latency_seconds);
}

TEST(ServiceSettings, MissingFileIsNamed) {
    EXPECT_THROW(
        {
            try {
                load_service_config("/nonexistent/walljump-settings.json");
            } catch (const settings_error& e) {
                EXPECT_NE(std::string(e.what()).find("/nonexistent/walljump-settings.json"), std::string::npos);
                throw;
            }
        },
        settings_error);
}

TEST(ServiceSettings, SecretsPrintHidden) {
    const service_config c = default_service_config();
    std::ostringstream out;
    out << c.ids.offerwall_sdk_key << " " << c.ids.application_id << " " << to_string(c.ids.counter_object_id);
    EXPECT_EQ(out.str(), "<hidden> <hidden> <hidden>");
}

} // namespace
} // namespace wj
