// Trace lines: floats as the shortest "%g" text that reads back to the same float, strings
// escaped for JSON.

#include "engine/core/trace.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace wj::testing {
namespace {

// Checks that `text` reads back to `v` and that no "%g" with fewer digits does.
void expect_shortest_round_trip(float v) {
    const std::string text = float_text(v);
    ASSERT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
    int digits = 0;
    for (; digits < 9; ++digits) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.*g", digits + 1, static_cast<double>(v));
        if (std::strtof(buf, nullptr) == v) {
            EXPECT_EQ(text, buf) << "for the float with bits " << std::hex << [&] {
                std::uint32_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                return bits;
            }();
            return;
        }
    }
}

TEST(TraceFloats, AreTheShortestTextThatReadsBack) {
    const struct {
        float v;
        const char* text;
    } table[] = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {1.0f, "1"},
        {0.1f, "0.1"},
        {1.0f / 3.0f, "0.33333334"},
        {100000.0f, "1e+05"},
        {0.0001f, "0.0001"},
        {-2.5e-7f, "-2.5e-07"},
        {16.6666679f, "16.666668"},
        {std::numeric_limits<float>::infinity(), "1e999"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(float_text(row.v), row.text);
    }
    // Every kind of float, the powers of two (uneven gaps on either side) among them.
    std::mt19937 bits(20);
    for (int i = 0; i < 200000; ++i) {
        auto b = static_cast<std::uint32_t>(bits());
        if (i % 4 == 0) {
            b &= 0xff800000u;
        }
        float v;
        std::memcpy(&v, &b, sizeof v);
        if (std::isfinite(v) && v != 0.0f) {
            expect_shortest_round_trip(v);
        }
    }
    for (float v = 0.0f; v < 600.0f; v += 1.0f / 60.0f) {
        expect_shortest_round_trip(v);
    }
}

TEST(TraceStrings, AreEscapedForJson) {
    EXPECT_EQ(json_quote("plain"), "\"plain\"");
    EXPECT_EQ(json_quote("a \"b\" \\ c\n\t\r"), "\"a \\\"b\\\" \\\\ c\\n\\t\\r\"");
    EXPECT_EQ(json_quote(std::string("\x01", 1)), "\"\\u0001\"");
}

} // namespace
} // namespace wj::testing
