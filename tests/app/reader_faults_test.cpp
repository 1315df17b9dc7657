// Taps files and recordings that the readers once took, each refused now with its file and line.

#include "app/session.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace wj {
namespace {

struct bad_file {
    const char* text;
    const char* says; // the line and the fault, after "PATH: "
};

std::string written(const std::string& name, const std::string& text) {
    const auto path =
        std::filesystem::temp_directory_path() / ("walljump-readers-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

template <typename Reader> void expect_refused(Reader read, const std::string& name, const bad_file& f) {
    SCOPED_TRACE(f.text);
    const std::string path = written(name, f.text);
    try {
        read(path);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), path + ": " + f.says);
    }
    std::filesystem::remove(path);
}

TEST(ReaderFaults, TapsAtNoPlaceOnTheScreenAreRefused) {
    const bad_file cases[] = {
        {"10 nan 2\n", "line 1: x and y are finite numbers"},
        {"3 1 2\n10 inf 0\n", "line 2: x and y are finite numbers"},
        {"# a comment\n\n10 -infinity 0\n", "line 3: x and y are finite numbers"},
    };
    for (const auto& c : cases) {
        expect_refused(read_taps, "taps.txt", c);
    }
}

TEST(ReaderFaults, RecordingsThatCannotReplayAreRefused) {
    const bad_file cases[] = {
        {"walljump-recording 1\nseed 3\npress -410 0.5 0.2\n", "line 3: a frame is 0 or more"},
        {"walljump-recording 1\ndt 0.5\n", "line 2: dt wants seconds above 0 and at most 0.25"},
        {"walljump-recording 1\ndt -0\n", "line 2: dt wants seconds above 0 and at most 0.25"},
        {"walljump-recording 1\ndt 1e39\n", "line 2: dt wants seconds above 0 and at most 0.25"},
    };
    for (const auto& c : cases) {
        expect_refused(read_recording, "run.txt", c);
    }
}

} // namespace
} // namespace wj
