// Taps files and recordings that the readers once took, each refused now with its file and line.

#include "app/recording.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace wj {
namespace {

// Writes small broken files to the temporary folder, reads them through the real file readers and
// checks that the error starts with the path, the line number and the fault. A test pairs each
// text with its expected message in bad_file, and expect_refused takes the reader as a parameter
// so both formats share the same steps.
struct bad_file {
    const char* text;
    const char* says; // the line and the fault, after "PATH:"
};

std::string written(const std::string& name, const std::string& text) {
    const auto path =
        std::filesystem::temp_directory_path() / ("walljump-readers-" + std::to_string(::getpid()) + "-" + name);
    // The unnamed stream closes at the end of this statement, so the text is on disk before a
    // reader opens the path.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

template <typename Reader> void expect_refused(Reader read, const std::string& name, const bad_file& f) {
    SCOPED_TRACE(f.text);
    const std::string path = written(name, f.text);
    try {
        read(path);
        // This records a failure without throwing, so the file is still removed below.
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind(path + ":" + f.says, 0), 0u) << e.what();
    }
    std::filesystem::remove(path);
}

TEST(ReaderFaults, TapsAtNoPlaceOnTheScreenAreRefused) {
    const bad_file cases[] = {
        {"10 nan 2\n", "1: x is not a number"},
        {"3 1 2\n10 inf 0\n", "2: x is not a number"},
        {"# a comment\n\n10 -infinity 0\n", "3: x is not a number"},
    };
    for (const auto& c : cases) {
        expect_refused(read_taps, "taps.txt", c);
    }
}

TEST(ReaderFaults, RecordingsThatCannotReplayAreRefused) {
    const bad_file cases[] = {
        {"walljump-recording 1\nseed 3\npress -410 0.5 0.2\n", "3: a frame is a whole number"},
        {"walljump-recording 1\ndt 0.5\n", "2: dt is from 0.001 to 0.25 seconds"},
        {"walljump-recording 1\ndt -0\n", "2: dt is from 0.001 to 0.25 seconds"},
        {"walljump-recording 1\ndt 1e39\n", "2: dt is not a number"},
    };
    for (const auto& c : cases) {
        expect_refused(read_recording, "run.txt", c);
    }
}

} // namespace
} // namespace wj
