// The command line: every number checked before the run starts, and a refusal names its flag.

#include "app/options.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace wj {
namespace {

// Runs parse_options on made-up argument lists and judges it by two things: the optional it
// returns and the text it prints to stderr. Each test goes through parse, which builds argc and
// argv, captures stderr around the one call and hands the text back when asked. A refusal has to
// give both an empty optional and a message that starts with the program's name and the flag.
// Accepted values are read back from the returned options. The folder test works on real paths, so
// it makes its own folder first and removes it last.
std::optional<options> parse(std::vector<std::string> args, std::string* said = nullptr) {
    // The program's name fills argv[0], so {"--seed", "7x"} arrives as three arguments with the
    // flag at index 1.
    args.insert(args.begin(), "walljump");
    std::vector<char*> argv;
    for (auto& a : args) {
        // Each pointer leads into a string owned by args, so they are taken after the insert,
        // which may move the strings.
        argv.push_back(a.data());
    }
    testing::internal::CaptureStderr();
    auto o = parse_options(static_cast<int>(argv.size()), argv.data());
    const std::string err = testing::internal::GetCapturedStderr();
    if (said) {
        *said = err;
    }
    return o;
}

TEST(Options, EachBadNumberIsRefusedNamingItsFlag) {
    struct row {
        std::vector<std::string> args;
        const char* flag;
    };
    // 18446744073709551616 is 2^64, one more than a 64-bit seed can hold. "1/2" is a well-formed
    // fraction, refused for its size, and the last row gives a flag with no value after it.
    const row rows[] = {
        {{"--seed", "1e3"}, "--seed"},
        {{"--seed", "-1"}, "--seed"},
        {{"--seed", "18446744073709551616"}, "--seed"},
        {{"--seed", "7x"}, "--seed"},
        {{"--dt", "nan"}, "--dt"},
        {{"--dt", "inf"}, "--dt"},
        {{"--dt", "0"}, "--dt"},
        {{"--dt", "1e-30"}, "--dt"},
        {{"--dt", "1/0"}, "--dt"},
        {{"--dt", "1/"}, "--dt"},
        {{"--dt", "1/2"}, "--dt"},
        {{"--seconds", "nan"}, "--seconds"},
        {{"--seconds", "-1"}, "--seconds"},
        {{"--seconds", "1e300"}, "--seconds"},
        {{"--frames", "1e300"}, "--frames"},
        {{"--frames", "1.5"}, "--frames"},
        {{"--frames", "-3"}, "--frames"},
        {{"--frames", "99999999999999999999"}, "--frames"},
        {{"--bot-skill", "nan"}, "--bot-skill"},
        {{"--bot-skill", "1.5"}, "--bot-skill"},
        {{"--taps"}, "--taps"},
    };
    for (const auto& r : rows) {
        std::string said;
        EXPECT_FALSE(parse(r.args, &said)) << r.args[0] << " " << (r.args.size() > 1 ? r.args[1] : "");
        // Searching backwards from position 0 can only match at the start, so this is a "starts
        // with" test. The space after the flag stops a longer flag from matching.
        EXPECT_EQ(said.rfind(std::string("walljump: ") + r.flag + " ", 0), 0u) << said;
    }
}

TEST(Options, TakesStepsAsFractionsAndNumbersToTheirLimits) {
    const auto o = parse({"--dt", "1/30", "--seed", "18446744073709551615", "--frames", "1000000000"});
    ASSERT_TRUE(o);
    // Compared exactly: "1/30" has to give the same float as the division done here.
    EXPECT_EQ(o->dt, 1.0f / 30.0f);
    EXPECT_EQ(o->seed, 18446744073709551615u);
    EXPECT_EQ(o->frames, 1000000000);
    const auto p = parse({"--dt", "0.02", "--seconds", "0", "--bot-skill", "0"});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->dt, 0.02f);
    EXPECT_EQ(p->seconds, 0.0);
}

// Refused at start, naming the path as given, not at the first save or as a scene file.
TEST(Options, DataFolderThatIsAFileAndMissingAssetsAreRefusedNamingThePath) {
    const std::filesystem::path dir = testing::TempDir() + "options-folders";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "a-file").string();
    std::ofstream(file) << "x";
    const std::string missing = (dir / "no-such-assets").string();
    const struct {
        std::vector<std::string> args;
        std::string said;
    } rows[] = {
        {{"--data-dir", file}, "walljump: --data-dir " + file + ": a file, not a folder"},
        {{"--assets", missing}, "walljump: --assets " + missing + ": no such folder"},
        {{"--assets", file}, "walljump: --assets " + file + ": a file, not a folder"},
    };
    for (const auto& r : rows) {
        std::string said;
        EXPECT_FALSE(parse(r.args, &said));
        // The added line end makes the message stop where the row does, so extra words after it
        // would fail.
        EXPECT_EQ(said.rfind(r.said + "\n", 0), 0u) << said;
    }
    // A data folder not made yet is made at start.
    EXPECT_TRUE(parse({"--data-dir", (dir / "new").string(), "--assets", dir.string()}));
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace wj
