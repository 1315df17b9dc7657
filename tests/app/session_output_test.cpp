// A trace or a recording that cannot be written ends the run: a message naming the file, a failing
// exit, and the records saved all the same.

#include "tests/support/game_process.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/tiny_disk.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SessionOutput, TraceOrRecordingOnAFullDiskEndsTheRunNamingTheFile) {
    const fs::path dir = wj::testing::scratch_file("output", "run");
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A disk of its own that fills up within the run; /dev/full, where none can be mounted.
    const wj::testing::tiny_disk disk(dir / "disk", 64);
    for (const char* flag : {"--trace", "--record"}) {
        SCOPED_TRACE(flag);
        const std::string file = disk.ready() ? (disk.path() / (std::string(flag + 2) + ".txt")).string() : "/dev/full";
        if (disk.ready()) {
            // Room for a minute or so of either.
            disk.fill(4096);
        }
        const fs::path err = dir / "stderr.txt";
        // Ten minutes of play write far more than the disk holds.
        wj::testing::game_process game(wj::testing::game_binary(),
                                       {"--headless", "--quiet", "--scene", "walljump", "--bot", "--seconds", "600",
                                        "--data-dir", (dir / "data").string(), flag, file},
                                       err.string(), false);
        ASSERT_TRUE(game.started());
        const auto end = game.wait();
        const std::string said = slurp(err);
        EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 1) << end.status;
        EXPECT_NE(said.find("walljump: " + file + ": cannot be written (the disk is full)"), std::string::npos) << said;
        if (disk.ready()) {
            EXPECT_GT(fs::file_size(file), 0u);
            fs::remove(file);
            fs::remove(disk.path() / "filler");
        }
    }
    if (!disk.ready()) {
        std::cout << "(the disk was /dev/full: " << disk.why_not() << ")\n";
    }
    fs::remove_all(dir / "data");
}

} // namespace
