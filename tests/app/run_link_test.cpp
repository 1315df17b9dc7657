// Runs in links: a link reads back to the very run, stays small and URL-safe, and any link that
// is not one the game wrote is refused with a reason.

#include "app/run_link.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace wj {
namespace {

// Turns runs into link text with run_link_text and back with read_run_link, and checks that
// nothing changes, that the link stays short and that damaged links are refused with the right
// reason. The tests start from this one sample and alter copies of it. Bad links come from three
// places: cutting or patching a good link, encoding raw bytes with the local encoder, and writing
// runs that hold values the reader must reject.
run_record sample_run() {
    run_record r;
    r.rules = "1-5f0c3a0b9d";
    r.random = {0x9e3779b97f4a7c15ULL, 1, 0, 0xffffffffffffffffULL};
    r.clock_frame = 5995;
    r.clock_time = 99.916671877726912;
    r.name = "Ann  Lee-2_";
    // Other tests use these presses by index: the negative zero at 1 is checked for its sign, and
    // 0, 2 and 3 are overwritten with bad values. Reordering them breaks those tests. The last
    // press is at the highest step a run may have.
    r.presses = {{0, {-4.45f, -5.23f}}, {0, {-0.0f, 1e-7f}}, {172, {10000.0f, -9999.5f}}, {108000, {1, 2}}};
    return r;
}

bool url_safe(const std::string& text) {
    return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string::npos;
}

// The test's own base64url, to write links byte by byte.
std::string encode(const std::string& bytes) {
    const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0;
    int held = 0;
    // Read as unsigned char, because a negative plain char would set all the higher bits when
    // merged into bits.
    for (unsigned char c : bytes) {
        bits = (bits << 8) | c;
        held += 8;
        // Six bits leave at a time, highest first. The single byte 0x01 gives 000000, "A", and
        // keeps the two bits 01.
        while (held >= 6) {
            held -= 6;
            out += abc[(bits >> held) & 63];
        }
    }
    // The bits left over are moved to the top of a last character and filled with zeros: 01
    // becomes 010000, which is 16, "Q". So 0x01 is written "AQ", with no "=" after it.
    if (held > 0) {
        out += abc[(bits << (6 - held)) & 63];
    }
    return out;
}

TEST(RunLink, ReadsBackToTheVeryRun) {
    run_record plain = sample_run();
    // The second run leaves out what is optional: no clock frame, a zero time, no name, and the
    // other starting speed.
    plain.clock_frame.reset();
    plain.clock_time = 0.0;
    plain.name.clear();
    plain.speed = run_speed_at_process_start;
    for (const run_record& r : {sample_run(), plain}) {
        const std::string link = run_link_text(r);
        EXPECT_TRUE(url_safe(link)) << link;
        const run_record back = read_run_link(link);
        EXPECT_EQ(run_file_text(back), run_file_text(r));
        EXPECT_EQ(back.clock_time, r.clock_time);
        EXPECT_EQ(back.speed, r.speed);
        // -0.0f equals 0.0f in a comparison, so only the sign bit shows that the float came back
        // bit for bit.
        EXPECT_TRUE(std::signbit(back.presses[1].at.x));
        EXPECT_EQ(run_link_text(back), link);
    }
}

TEST(RunLink, AMinuteOfPlayFitsInALink) {
    // A tap every half second for a minute, at points a finger gives: screen pixels turned into
    // world units.
    run_record r = sample_run();
    r.presses.clear();
    for (int i = 0; i < 120; ++i) {
        const float px = static_cast<float>(300 + (i * 37) % 500);
        // 30 steps are half a second, and i % 7 shifts a tap by 0 to 6 steps so the gaps are
        // uneven. Neighbours stay at least 24 steps apart, so the order holds.
        r.presses.push_back({i * 30 + i % 7, {(px - 540.0f) * (10.0f / 1080.0f), -4.1f - px / 997.0f}});
    }
    const std::string link = run_link_text(r);
    EXPECT_LT(link.size(), run_file_text(r).size() * 2 / 3);
    EXPECT_LT(link.size(), 2048u);
}

TEST(RunLink, RefusesEveryLinkItDidNotWrite) {
    const std::string good = run_link_text(sample_run());
    // run_link_text writes a bad value without complaint, which lets these rows reach the checks
    // in read_run_link.
    auto with = [](auto change) {
        run_record r = sample_run();
        change(r);
        return run_link_text(r);
    };
    struct row {
        std::string link;
        const char* says;
    };
    // Cutting or adding four characters, three bytes' worth, leaves the length valid, so the
    // content has to give the fault away. "AB" holds one byte and four spare bits that are not
    // zero. After the version byte 0x01, 0x80 0x00 spells zero in two bytes where one would do,
    // ten bytes of seven bits overflow 64, and 0x51 is 81, one over 80. Lengths are passed to
    // std::string because a zero byte would end a plain literal.
    const row rows[] = {
        {"", "holds no run"},
        {good.substr(0, good.size() - 4), "ends before"},
        {good + "AAAA", "goes on after its last press"},
        {good.substr(0, 10) + "=" + good.substr(11), "outside base64url"},
        {good.substr(0, 10) + "+" + good.substr(11), "outside base64url"},
        {"A", "length"},
        {"AB", "stray bits"},
        {encode(std::string("\x02", 1) + good), "another version"},
        {encode(std::string("\x01\x80\x00", 3)), "longer than it needs"},
        {encode(std::string("\x01\xff\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 11)), "too large"},
        {encode(std::string("\x01\x51", 2)), "from 0 to 80"},
        {std::string(run_link_limit + 4, 'A'), "longer than a run"},
        {with([](run_record& r) { r.rules = "1-ABC"; }), "rules version"},
        {with([](run_record& r) { r.random = {}; }), "all zeros"},
        {with([](run_record& r) { r.clock_time = -1.0; }), "clock's time"},
        {with([](run_record& r) { r.clock_time = std::numeric_limits<double>::quiet_NaN(); }), "clock's time"},
        {with([](run_record& r) { r.name = "Ann;DROP"; }), "a name is"},
        {with([](run_record& r) { r.presses[2].at.y = std::numeric_limits<float>::infinity(); }), "press lands"},
        {with([](run_record& r) { r.presses[0].at.x = 20000.0f; }), "press lands"},
        {with([](run_record& r) { r.presses[3].step = longest_run_steps + 1; }), "longest run"},
    };
    for (const row& c : rows) {
        try {
            read_run_link(c.link);
            ADD_FAILURE() << "taken: " << c.says;
        } catch (const run_file_error& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("the link: ", 0), 0u) << what;
            // The reason is looked for anywhere in the message, so each row names only the words
            // that tell its fault from the others.
            EXPECT_NE(what.find(c.says), std::string::npos) << what << " (wanted " << c.says << ")";
        }
    }
}

TEST(RunLink, IsFoundInThePageAddress) {
    // The run is read from the part after "#" only, where "&" separates the fields and the key has
    // to be exactly "run". Anything else gives empty text instead of an error.
    const std::pair<const char*, const char*> rows[] = {
        {"https://example.test/index.html#run=AbC-_", "AbC-_"},
        {"index.html#x=1&run=AbC", "AbC"},
        {"index.html#run=AbC&x=1", "AbC"},
        {"index.html?run=AbC", ""},
        {"index.html#rung=AbC", ""},
        {"index.html", ""},
    };
    for (const auto& [address, run] : rows) {
        EXPECT_EQ(run_link_in(address), run) << address;
    }
}

} // namespace
} // namespace wj
