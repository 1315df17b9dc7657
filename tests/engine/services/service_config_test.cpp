/*
 * Checks how service settings are read from JSON: which values are accepted, how refusals are
 * worded, and what the defaults are. Tables of rows are turned into small documents, passed to
 * `parse_service_config`, and judged by the `settings_error` message or the loaded value. The
 * size, example and missing-file tests go through `load_service_config` with a real path instead.
 * Many rows set a single key, so the outcome can also depend on the built-in defaults, which the
 * syntax and example tests read directly.
 */
#include "engine/services/service_config.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace wj {
namespace {

/// The message of the settings_error that `load` raises; a failure of the test when it raises none.
template <class Load> std::string expect_refused(Load load) {
    // Only `settings_error` counts as a refusal. Another exception type escapes to the test
    // framework and fails the test there, so a raw parser or file error cannot pass for a proper
    // message.
    try {
        load();
    } catch (const settings_error& e) {
        return e.what();
    }
    // The failure is recorded here because the empty string returned next would satisfy callers
    // that only check that some text is absent. `ADD_FAILURE` does not stop the test, so the
    // remaining rows still run.
    ADD_FAILURE() << "accepted";
    return {};
}

// `value_json` is pasted in as raw JSON, so strings must bring their own quotes while numbers go
// bare: `with("cloud", "redis_port", "70000")` gives `{"cloud": {"redis_port": 70000}}`. Nothing
// is escaped, so a quote or backslash inside a value would change the document.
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
    // Sixteen digits follow the prefix. This has to be the publisher of the default identifiers
    // too: a row sets one key, so the "other publisher" and "interstitial's own unit" rows can
    // only be refused by comparison with defaults.
    const std::string pub = "wjnet-a-pub4829105573620184";
    // Bad rows mostly sit one step from a good one, so each pins a single rule. For `sdk_key`, 30
    // + 20 + 10 = 60 letters and digits pass, 59 are too few, and 59 plus a dash has the right
    // length but a wrong character.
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
        const std::string what = expect_refused([&] { parse_service_config(text, "custom.json"); });
        EXPECT_NE(what.find("custom.json"), std::string::npos) << what;
        // The quotes are part of the search, so the full `section.key` must appear as a quoted
        // name, not merely as a piece of a longer one.
        EXPECT_NE(what.find(std::string("\"") + r.section + "." + r.key + "\""), std::string::npos) << what;
        // A refused row needs a non-empty value: `find("")` returns 0, not `npos`, and would fail
        // this check whatever the message says.
        EXPECT_EQ(what.find(r.value), std::string::npos) << what;
    }
}

TEST(ServiceSettings, OtherFaultsNameTheSetting) {
    struct row {
        std::string text;
        const char* named;
    };
    // The faults differ in kind: a number out of range, a value of the wrong type, a misspelled
    // key, an unknown section, and a well-formed user refused because the same text gives no
    // password. Unknown names must be refused rather than ignored, or a typing slip would silently
    // leave the default in force.
    const row rows[] = {
        {with("network_a", "fill_rate", "1.5"), "network_a.fill_rate"},
        {with("network_a", "latency_seconds", "\"soon\""), "network_a.latency_seconds"},
        {with("network_a", "fil_rate", "0.5"), "network_a.fil_rate"},
        {with("cloud", "backend", "\"postgres\""), "cloud.backend"},
        {with("cloud", "redis_port", "70000"), "cloud.redis_port"},
        {"{\"adverts\": {}}", "adverts"},
        {with("cloud", "redis_user", "\"two words\""), "cloud.redis_user"},
        {with("cloud", "redis_user", "\"counter\""), "cloud.redis_user"}, // a user needs a password
        {with("cloud", "redis_password", "7"), "cloud.redis_password"},
        {with("cloud", "counter_class", "\"a:b\""), "cloud.counter_class"},
        {with("cloud", "counter_class", "\"\""), "cloud.counter_class"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const std::string what = expect_refused([&] { parse_service_config(r.text, "custom.json"); });
        EXPECT_NE(what.find(r.named), std::string::npos) << what;
        EXPECT_NE(what.find("custom.json"), std::string::npos) << what;
    }
}

// A file that is not JSON is refused with its place and a short reason, and none of what was
// read: the parser's own report ends in the text it last read, a secret among them.
TEST(ServiceSettings, SyntaxErrorsGiveThePlaceButNoneOfTheText) {
    // The real default key and object id are used, so the columns below depend on their lengths.
    // In the first row the key's opening quote is column 27, its 60 characters end at 87, then
    // come the quote, the comma and the stray brace at 90.
    const std::string key = default_service_config().ids.offerwall_sdk_key.reveal();
    const std::string object = default_service_config().ids.counter_object_id.reveal();
    const std::string password = "Pa55word";
    // The place is where the parser stopped: the last character of the token it could not take.
    struct row {
        std::string text;
        // Line and column, both counted from 1. The end of the input counts as one more character:
        // the unclosed password ends at column 38 and is reported at 39, and empty text at 1:1.
        // For the 401-digit number, the expected column 13 is its first digit.
        const char* place;
        const char* reason;
    };
    const row rows[] = {
        {"{\"offerwall\": {\"sdk_key\": \"" + key + "\",}}", "1:90", "unexpected '}'"},
        {"{\"cloud\": {\n  \"counter_object_id\": \"" + object + "\" \"redis_password\": \"" + password + "\"}}",
         "2:52", "unexpected string literal"},
        {"{\"cloud\": {\n\n  \"redis_password\": \"" + password + "\n\"}}", "3:30", "control character"},
        {"{\"offerwall\": {\"sdk_key\": " + key + "}}", "1:27", "invalid literal"},
        {"{\"cloud\": {\"redis_password\": \"" + password + "\", \"workers\": 1" + object + "}}", "1:54",
         "invalid literal"},
        {"{\"cloud\": {\"redis_password\": \"" + password + "\",\n \"workers\": 9" + std::string(400, '9') + "}}",
         "2:13", "a number too large to hold"},
        {"{\"cloud\": {\"redis_password\": \"" + password, "1:39", "missing closing quote"},
        {"", "1:1", "end of input"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        const std::string what = expect_refused([&] { parse_service_config(r.text, "custom.json"); });
        // `rfind` with position 0 matches only at the start, so the message must open with the
        // file name and place.
        EXPECT_EQ(what.rfind(std::string("custom.json:") + r.place + ": ", 0), 0u) << what;
        EXPECT_NE(what.find(r.reason), std::string::npos) << what;
        // All four texts are looked for in each row, including those the row does not contain.
        for (const std::string& hidden : {key, object, password, std::string(400, '9')}) {
            EXPECT_EQ(what.find(hidden), std::string::npos) << what;
        }
    }
}

// Files from the settings stay in the data directory.
TEST(ServiceSettings, SqliteFileStaysInTheDataDirectory) {
    struct row {
        const char* file;
        bool good;
    };
    // `counter/../../x` goes down one directory and up two, so it ends outside although it starts
    // inside. The last three rows name no file at all.
    const row rows[] = {
        {"cloud.sqlite", true},
        {"counter/cloud.sqlite", true},
        {"./cloud.sqlite", true},
        {"../cloud.sqlite", false},
        {"../../x", false},
        {"counter/../../x", false},
        {"/tmp/cloud.sqlite", false},
        {"", false},
        {".", false},
        {"counter/", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        // The path rule is tested directly and then through the parser, which shows that the
        // parser applies it.
        EXPECT_EQ(stays_in_data_dir(r.file), r.good);
        const std::string text = with("cloud", "sqlite_file", std::string("\"") + r.file + "\"");
        if (r.good) {
            // An accepted path is kept as written: `./cloud.sqlite` keeps its leading `./`.
            EXPECT_EQ(parse_service_config(text, "custom.json").cloud.sqlite_file, r.file);
            continue;
        }
        const std::string what = expect_refused([&] { parse_service_config(text, "custom.json"); });
        EXPECT_NE(what.find("\"cloud.sqlite_file\""), std::string::npos) << what;
        EXPECT_NE(what.find("data directory"), std::string::npos) << what;
    }
}

TEST(ServiceSettings, LargeFileIsRefusedNamingIt) {
    const std::string path = ::testing::TempDir() + "walljump-large-settings.json";
    {
        // The inner scope closes the stream, so the whole file is on disk before it is loaded.
        std::ofstream out(path, std::ios::binary);
        // Trailing spaces are valid JSON, so size is the only ground for refusal. The 32 bytes of
        // settings put the file 32 bytes over the limit.
        out << "{\"cloud\": {\"backend\": \"sqlite\"}}" << std::string(max_settings_bytes, ' ');
    }
    const std::string what = expect_refused([&] { load_service_config(path); });
    EXPECT_NE(what.find(path + ": larger than"), std::string::npos) << what;
    std::remove(path.c_str());
}

TEST(ServiceSettings, ExampleFileHoldsTheDefaults) {
    const char* assets = std::getenv("WJ_ASSETS");
    // `ASSERT` rather than `EXPECT`, since going on would build a `std::string` from a null
    // pointer.
    ASSERT_NE(assets, nullptr);
    const std::string path = std::string(assets) + "/settings.example.json";
    const service_config file = load_service_config(path);
    const service_config builtin = default_service_config();
    // Fields are compared one by one, so a new setting is held to its default only once it has a
    // line here. The rates and latencies are compared exactly, not within a tolerance.
    EXPECT_EQ(file.ids.application_id, builtin.ids.application_id);
    EXPECT_EQ(file.ids.interstitial_unit_id, builtin.ids.interstitial_unit_id);
    EXPECT_EQ(file.ids.banner_unit_id, builtin.ids.banner_unit_id);
    EXPECT_EQ(file.ids.test_device_id, builtin.ids.test_device_id);
    EXPECT_EQ(file.ids.game_id, builtin.ids.game_id);
    EXPECT_EQ(file.ids.offerwall_sdk_key, builtin.ids.offerwall_sdk_key);
    EXPECT_EQ(file.ids.counter_object_id, builtin.ids.counter_object_id);
    EXPECT_EQ(file.ids.counter_class, builtin.ids.counter_class);
    EXPECT_EQ(file.cloud.sqlite_file, builtin.cloud.sqlite_file);
    EXPECT_EQ(file.cloud.redis_user, builtin.cloud.redis_user);
    EXPECT_EQ(file.cloud.redis_password, builtin.cloud.redis_password);
    EXPECT_EQ(file.network_a.fill_rate, builtin.network_a.fill_rate);
    EXPECT_EQ(file.network_a.latency_seconds, builtin.network_a.latency_seconds);
    EXPECT_EQ(file.cloud.backend, builtin.cloud.backend);
    EXPECT_EQ(file.cloud.fetch_latency_seconds, builtin.cloud.fetch_latency_seconds);
}

TEST(ServiceSettings, MissingFileIsNamed) {
    // The failure to open must surface as a `settings_error`, as `expect_refused` catches nothing
    // else.
    const std::string what = expect_refused([] { load_service_config("/nonexistent/walljump-settings.json"); });
    EXPECT_NE(what.find("/nonexistent/walljump-settings.json"), std::string::npos) << what;
}

TEST(ServiceSettings, SecretsPrintHidden) {
    const service_config c = default_service_config();
    std::ostringstream out;
    const service_config login = parse_service_config(with("cloud", "redis_password", "\"Pa55word\""), "custom.json");
    // Both ways of printing are covered, the stream operator and `to_string`, with a password that
    // came from parsed text among the values.
    out << c.ids.offerwall_sdk_key << " " << c.ids.application_id << " " << to_string(c.ids.counter_object_id) << " "
        << login.cloud.redis_password;
    EXPECT_EQ(out.str(), "<hidden> <hidden> <hidden> <hidden>");
    // Hiding affects printing only; `reveal()` must still return the exact text that was read.
    EXPECT_EQ(login.cloud.redis_password.reveal(), "Pa55word");
}

} // namespace
} // namespace wj
