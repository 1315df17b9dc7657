// The art's definitions file: every art the game shows is in it, and faults are named where they are.

#include "tests/engine/display/offscreen.hpp"

#include "engine/display/art_raster.hpp"
#include "engine/display/art_reader.hpp"
#include "engine/display/fonts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

namespace wj::testing {
namespace {

// Holds the definitions file to the list of names the game needs, then feeds the parser faulty
// texts and checks its messages. The first half goes from file to definitions to pixels, so an art
// passes only if it can be found, rasterised and seen. The second half stops at the parser, where
// each fault must surface as a display_error that opens with its place in the text.
TEST(ArtReader, DefinesEveryArtTheGameShows) {
    font_set fonts(assets_dir());
    const auto defs = read_art_file(assets_dir() + "/art/sprites.json");
    const char* needed[] = {
        "character",    "wall",  "ring_back",       "ring_front",    "ring_border",   "coin",
        "arrow",        "crumb", "fragment",        "fragment_glow", "newlevel_line", "retry_button",
        "start_button", "hand",  "praise_1",        "praise_2",      "praise_3",      "praise_4",
        "praise_5",     "bonus", "loading_overlay", "advert_card",   "close_button"};
    for (const char* name : needed) {
        auto it = std::find_if(defs.begin(), defs.end(), [&](const art_definition& d) { return d.name == name; });
        // This has to stop the test, because the iterator is dereferenced just below.
        ASSERT_NE(it, defs.end()) << name;
        const art_pixels px = rasterise(*it, 60.0f, &fonts);
        // A part pixel is rounded up: a width of 1.01 units gives 60.6 and so 61 pixels.
        EXPECT_EQ(px.width, static_cast<int>(std::ceil(it->size.x * 60.0f))) << name;
        const bool draws = std::any_of(px.argb.begin(), px.argb.end(), [](std::uint32_t p) { return (p >> 24) > 0; });
        EXPECT_TRUE(draws) << name << " draws nothing";
    }
}

TEST(ArtReader, RefusesABadDefinitionNamingTheFileTheArtAndTheShape) {
    struct row {
        const char* text;
        const char* says;
    };
    // Each row pairs a faulty text with a part of the message it must give. In the row expecting
    // 2:43, the value 1e30 starts at the 43rd character of the second line, counting from 1. That
    // number can be held but is out of range, while 1e999 is beyond a double and gets a message of
    // its own.
    const row rows[] = {
        {R"({"art": {"coin": {"size": [1, 1], "shapes": [{"kind": "circle", "radus": 1}]}}})",
         "art \"coin\", shape 0: a circle has no \"radus\""},
        {R"({"art": {"coin": {"size": [1, 1], "shapes": [{"kind": "blob"}]}}})", "unknown kind \"blob\""},
        {R"({"art": {"coin": {"size": [0, 1], "shapes": [{"kind": "circle", "radius": 1}]}}})",
         "art \"coin\": size must be above 0"},
        {R"({"art": {"coin": {"size": [1, 1], "shapes": []}}})", "needs \"shapes\""},
        {R"({"art": {"coin": {"size": [1, 1], "shapes": [{"kind": "box", "size": [1, 1], "colour": "#12345"}]}}})",
         "colour wants"},
        {R"({"art": {"coin": {"size": [1, 1], "shapes": [{"kind": "polygon", "points": [[0, 0], [1, 1]]}]}}})",
         "at least 3"},
        {R"({"art": {"coin": {"size": [1, 1], "shapes": [{"kind": "circle", "radius": 1}]}})", "syntax error"},
        {R"({"sprites": {}})", "wants an object with \"art\""},
        // The line and column of the value at fault; a number too large for the pixel arithmetic.
        {"{\"art\": {\"coin\": {\"size\": [1, 1],\n  \"shapes\": [{\"kind\": \"circle\", \"radius\": 1e30}]}}}",
         "sprites.json:2:43: art \"coin\", shape 0: radius is from -1000 to 1000"},
        {R"({"art": {"coin": {"size": [1e999, 1], "shapes": []}}})", "a number too large to hold"},
        {R"({"art": {"coin": {"size": [1e30, 1], "shapes": [{"kind": "circle", "radius": 1}]}}})",
         "art \"coin\": size is from -1000 to 1000"},
    };
    for (const row& r : rows) {
        try {
            parse_art(r.text, "sprites.json");
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // rows run.
            ADD_FAILURE() << "accepted " << r.text;
        } catch (const display_error& e) {
            const std::string what = e.what();
            // The place is checked by pattern, so a row need not spell out its line and column.
            EXPECT_TRUE(std::regex_search(what, std::regex("^sprites\\.json:[0-9]+:[0-9]+: "))) << what;
            EXPECT_NE(what.find(r.says), std::string::npos) << what;
        }
    }
    // A file that cannot be opened must give the same exception type as a faulty one.
    EXPECT_THROW(read_art_file("/nonexistent/sprites.json"), display_error);
}

} // namespace
} // namespace wj::testing
