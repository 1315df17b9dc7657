// The headless runner as other tools use it: the same seed and inputs give the same trace, byte
// for byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The environment variable wins over the path built in at compile time. If both are null, the
// shell looks for "walljump" on its PATH.
std::string binary() {
    const char* b = std::getenv("WJ_BINARY");
    if (!b) {
        b = WJ_BINARY_PATH;
    }
    return b ? b : "walljump";
}

std::filesystem::path scratch(const std::string& name) {
    // The process id in the folder name keeps test processes running side by side out of each
    // other's files.
    auto dir = std::filesystem::temp_directory_path() / ("walljump-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

// Binary mode leaves line endings as they are, which a byte-for-byte comparison needs.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Runs the game headless; returns its exit code.
int run(const std::string& args) {
    const std::string cmd = binary() + " --headless --quiet " + args + " 2>/dev/null";
    return std::system(cmd.c_str());
}

TEST(Headless, TheSameSeedAndTapsGiveTheSameTraceByteForByte) {
    const auto taps = scratch("taps.txt");
    std::ofstream(taps) << "# frame, then a tag or a world point\n30 @Player\n75 @Player\n90 0 0\n140 @Player\n";
    std::string traces[3];
    const char* seeds[3] = {"7", "7", "8"};
    for (int i = 0; i < 3; ++i) {
        const auto data = scratch("data" + std::to_string(i));
        // Each run starts without saved data, so nothing kept from an earlier one can make the
        // traces differ.
        std::filesystem::remove_all(data);
        const auto trace = scratch("trace" + std::to_string(i) + ".jsonl");
        ASSERT_EQ(run("--scene walljump --seed " + std::string(seeds[i]) + " --seconds 20 --taps " + taps.string() +
                      " --data-dir " + data.string() + " --trace " + trace.string()),
                  0);
        traces[i] = slurp(trace);
    }
    // Two empty traces would be equal too, so this must hold before the comparison means anything.
    ASSERT_FALSE(traces[0].empty());
    EXPECT_EQ(traces[0], traces[1]);
    // Another seed lays out another course.
    EXPECT_NE(traces[0], traces[2]);
}

TEST(Headless, ABadFlagOrAMissingTapsFileIsRefusedClearly) {
    // A zero step, a taps file that does not exist and an unknown scene must each give a nonzero
    // status.
    EXPECT_NE(run("--frames 1 --dt 0"), 0);
    EXPECT_NE(run("--frames 1 --taps /nonexistent/taps.txt"), 0);
    EXPECT_NE(run("--frames 1 --scene NoSuchScene"), 0);
}

} // namespace
