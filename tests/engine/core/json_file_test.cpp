// JSON files from outside: refused before reading when they cannot be right, faults placed by
// line and column, and never a word of what the file holds in a message.

#include "engine/core/json_file.hpp"
#include "tests/support/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace wj {
namespace {

std::filesystem::path scratch(const std::string& name) {
    return wj::testing::scratch_file("json", name);
}

std::string message_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const json_file_error& e) {
        return e.what();
    }
    ADD_FAILURE() << "accepted";
    return {};
}

TEST(JsonFile, RefusesWhatIsNoFileOrTooLargeBeforeReadingIt) {
    const auto big = scratch("big.json");
    std::ofstream(big) << "[" << std::string(100, ' ') << "]";
    const auto dir = scratch("a-directory.json");
    std::filesystem::create_directories(dir);
    struct row {
        std::string path;
        std::string says;
    };
    const row rows[] = {
        {big.string(), big.string() + ": larger than the limit of 64 bytes"},
        {dir.string(), dir.string() + ": is a directory, not a file"},
        {"/dev/null", "/dev/null: is not a regular file"},
        {scratch("missing.json").string(), scratch("missing.json").string() + ": cannot be read"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(message_of([&] { read_json_document(r.path, 64); }), r.says);
    }
    // Within its limit the same file reads.
    EXPECT_TRUE(read_json_document(big.string(), 1024).root().is_array());
}

TEST(JsonFile, AFaultIsPlacedAndNeverQuotesTheFile) {
    // Each text holds a secret the way a settings file holds its keys. A syntax fault is placed
    // where the parser stopped; a number too large, where it starts.
    struct row {
        const char* text;
        const char* place;
    };
    const row rows[] = {
        {"{\"sdk_key\": \"Zq81secretXy\",\n \"id\": Zq81secretXy}", "s.json:2:8: "},
        {"{\"sdk_key\": \"Zq81secretXy", "s.json:1:26: "},
        {"{\"sdk_key\": \"Zq81secretXy\" \"more\": 1}", "s.json:1:33: "},
        {"{\"sdk_key\": \"Zq81secretXy\",\n \"n\": 1e999}", "s.json:2:7: "},
        {"{\"sdk_key\": \"Zq81\tsecretXy\"}", "s.json:1:18: "},
    };
    for (const auto& r : rows) {
        const std::string what = message_of([&] { parse_json_document("s.json", r.text); });
        EXPECT_EQ(what.rfind(r.place, 0), 0u) << what;
        EXPECT_EQ(what.find("secret"), std::string::npos) << what;
        EXPECT_EQ(what.find("Zq81"), std::string::npos) << what;
    }
}

TEST(JsonFile, TellsWhereEachValueStands) {
    const json_document doc = parse_json_document("d.json", "{\"a\": \"x\\\"y\", \"b\": [true,\n  -12.5e1, null],\n"
                                                            " \"c\": {\"d\": \"\"}}");
    const auto& root = doc.root();
    struct row {
        const nlohmann::json* value;
        const char* where;
    };
    const row rows[] = {
        {&root, "d.json:1:1"},
        {&root["a"], "d.json:1:7"},
        {&root["b"], "d.json:1:20"},
        {&root["b"][0], "d.json:1:21"},
        {&root["b"][1], "d.json:2:3"},
        {&root["b"][2], "d.json:2:12"},
        {&root["c"]["d"], "d.json:3:13"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(doc.where(*r.value), r.where) << r.value->dump();
    }
    const nlohmann::json elsewhere = 1;
    EXPECT_EQ(doc.where(elsewhere), "d.json");
}

} // namespace
} // namespace wj
