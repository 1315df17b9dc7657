// The quick reader of plain JSON: where it reads a text at all, its tree is the parser's to the
// last number's kind; the game's own files are all plain.

#include "engine/core/plain_json.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/same_json.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace wj {
namespace {

using json = nlohmann::json;

TEST(PlainJson, ReadsWhatItKnowsAsTheParserDoesAndLeavesTheRestToIt) {
    struct row {
        std::string text;
        bool plain; // read by the quick reader, not left to the parser
    };
    const std::string deep = std::string(64, '[') + std::string(64, ']');
    const std::string too_deep = std::string(65, '[') + std::string(65, ']');
    const row rows[] = {
        {R"({"scene": "Startup", "entities": [{"name": "cm", "active": true, "position": [0, -1.5, 2e3]}]})", true},
        {" \t\r\n[1, -1, 0, -0, 1.0, -0.25, 1E+2, 1e-2, 5e-324, 1e-400]\n", true},
        // The largest unsigned and signed whole numbers, and one past each: a double then.
        {"[18446744073709551615, -9223372036854775808]", true},
        {"[18446744073709551616]", false},
        {"[-9223372036854775809]", false},
        {"[1e400]", false},
        {R"({"a": 1, "b": {}, "c": [], "a": 2})", true},
        {R"(["tab\tquote\" slash\/ back\\ \b\f\n\r", "", "end\\"])", true},
        {R"(["\u00e9"])", false},
        {R"(["\x"])", false},
        // UTF-8 as the parser takes it, and as it refuses it: a stray continuation byte, an
        // overlong form, a surrogate, past U+10FFFF, cut short.
        {"[\"caf\xc3\xa9 \xe2\x86\xbb \xf0\x9f\x8e\xae \xed\x9f\xbf \xf4\x8f\xbf\xbf\"]", true},
        {"[\"\x80\"]", false},
        {"[\"\xc0\xaf\"]", false},
        {"[\"\xe0\x80\xaf\"]", false},
        {"[\"\xed\xa0\x80\"]", false},
        {"[\"\xf4\x90\x80\x80\"]", false},
        {"[\"\xe2\x86\"]", false},
        {"\xef\xbb\xbf{}", false},
        {"[true, false, null]", true},
        {deep, true},
        {too_deep, false},
        // Faults: each goes to the parser, whose message names it.
        {"", false},
        {"{", false},
        {"[1,]", false},
        {R"({"a" 1})", false},
        {"[01]", false},
        {"[1.]", false},
        {"[.5]", false},
        {"[-]", false},
        {"[1e]", false},
        {"[+1]", false},
        {"[tru]", false},
        {"[\"a\x01\"]", false},
        {"[\"open]", false},
        {"{} {}", false},
        {"[1] x", false},
        {"// note\n{}", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        const std::optional<json> quick = read_plain_json(r.text);
        EXPECT_EQ(quick.has_value(), r.plain);
        if (quick) {
            EXPECT_EQ(wj::testing::json_tree_difference(*quick, json::parse(r.text)), "");
        }
    }
}

TEST(PlainJson, EveryShippedFileIsReadQuicklyToTheParsersTree) {
    int files = 0;
    for (const auto& f : std::filesystem::recursive_directory_iterator(wj::testing::assets_dir())) {
        if (f.path().extension() != ".json") {
            continue;
        }
        SCOPED_TRACE(f.path().string());
        std::ifstream in(f.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::optional<json> quick = read_plain_json(text.str());
        ASSERT_TRUE(quick.has_value());
        EXPECT_EQ(wj::testing::json_tree_difference(*quick, json::parse(text.str())), "");
        ++files;
    }
    EXPECT_GE(files, 20);
}

} // namespace
} // namespace wj
