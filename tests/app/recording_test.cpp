// Taps files and recordings: each bad line refused naming the file and the line, a recording that
// reaches the disk line by line, and a run killed mid-line that still replays.

#include "app/recording.hpp"
#include "tests/support/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace wj {
namespace {

// Checks the readers of taps files and recordings, and the writer that feeds the second. Most
// cases hand text straight to parse_taps or parse_recording, where the file name is only a label
// for messages; the directory, size and ReaderFaults cases go through real files. The writer is
// tested by reading its file back while it is still open. Damage is treated in two ways: a torn
// last line costs that line and adds a warning, while other faults throw.
std::filesystem::path scratch(const std::string& name) {
    return testing::scratch_file("recording", name);
}

const char* const header = "walljump-recording 1\nseed 5\ndt 0.0166666675\n";

TEST(Recording, EachBadLineIsRefusedNamingTheFileAndTheLine) {
    struct row {
        bool taps; // or a recording
        std::string text;
        const char* says;
    };
    // Several rows are numbers in form but not in range: 1e39 is above the largest float, about
    // 3.4e38, and 99999999999 does not fit in 32 bits. "1e3" is refused as a frame although it
    // equals 1000. The rows for a missing dt or seed line, and for empty text, expect no line
    // number, since no single line is at fault.
    const row rows[] = {
        {true, "10 @\n", "t.txt:1: "},
        {true, "# a comment\n10 nan 0\n", "t.txt:2: "},
        {true, "10 0 inf\n", "t.txt:1: "},
        {true, "10 1e39 0\n", "t.txt:1: "},
        {true, "10 20000 0\n", "t.txt:1: "},
        {true, "1e3 0 0\n", "t.txt:1: "},
        {true, "-1 0 0\n", "t.txt:1: "},
        {true, "99999999999 0 0\n", "t.txt:1: "},
        {true, "10 0\n", "t.txt:1: "},
        {true, "10 0 0 0\n", "t.txt:1: "},
        {true, "10 @Player extra\n", "t.txt:1: "},
        {true, "10 key q\n", "t.txt:1: "},
        {false, "walljump-recording 2\n", "r.txt:1: "},
        {false, std::string(header) + "dt 1e-30\n", "r.txt:4: "},
        {false, "walljump-recording 1\nseed 5\ndt nan\n", "r.txt:3: "},
        {false, "walljump-recording 1\nseed 1e3\ndt 0.02\n", "r.txt:2: "},
        {false, "walljump-recording 1\nseed 5\ndt 0.5\n", "r.txt:3: "},
        {false, std::string(header) + "press twelve 0 0\n", "r.txt:4: "},
        {false, std::string(header) + "press 12 nan 0\n", "r.txt:4: "},
        {false, std::string(header) + "press 1e300 0 0\n", "r.txt:4: "},
        {false, std::string(header) + "press 12 0\n", "r.txt:4: "},
        {false, std::string(header) + "scene\n", "r.txt:4: "},
        {false, std::string(header) + "jump 12\n", "r.txt:4: "},
        {false, std::string(header) + "key 12 q\n", "r.txt:4: "},
        {false, std::string(header) + "away 12 Focus!\n", "r.txt:4: "},
        {false, std::string(header) + "away 12\n", "r.txt:4: "},
        {false, "walljump-recording 1\nseed 5\n", "r.txt: the recording has no dt line"},
        {false, "walljump-recording 1\ndt 0.02\n", "r.txt: the recording has no seed line"},
        {false, "", "r.txt: holds no recording"},
    };
    for (const auto& r : rows) {
        try {
            if (r.taps) {
                parse_taps("t.txt", r.text);
            } else {
                parse_recording("r.txt", r.text);
            }
            ADD_FAILURE() << "accepted: " << r.text;
        } catch (const press_file_error& e) {
            // Only the start is compared, so the wording after the line number may change without
            // breaking these rows.
            EXPECT_EQ(std::string(e.what()).rfind(r.says, 0), 0u) << e.what() << "\nfor: " << r.text;
        }
    }
}

TEST(Recording, ATapsFileThatIsADirectoryOrTooLargeIsRefused) {
    const auto dir = scratch("taps-dir");
    std::filesystem::create_directories(dir);
    // On Linux a stream can open a directory and fail only when it reads, so a successful open
    // alone does not prove there is a file to parse.
    EXPECT_THROW(read_taps(dir.string()), press_file_error);
    const auto big = scratch("big-taps.txt");
    {
        // The stream lives in its own block so that it is flushed and closed before read_taps
        // looks at the file's size.
        std::ofstream out(big);
        const std::string line = "10 @Player\n";
        // The count runs one past the quotient, so the total passes the limit whatever the
        // remainder. The line is 11 bytes: with a limit of 100, 100 / 11 is 9, the loop writes 10
        // lines and the file has 110 bytes. Each line is a good tap, which leaves the size as the
        // only reason to refuse.
        for (std::size_t n = 0; n <= press_file_limit / line.size(); ++n) {
            out << line;
        }
    }
    try {
        read_taps(big.string());
        ADD_FAILURE() << "accepted";
    } catch (const press_file_error& e) {
        EXPECT_NE(std::string(e.what()).find(big.string() + ": larger than the limit"), std::string::npos) << e.what();
    }
}

TEST(Recording, EveryLineIsOnTheDiskAsSoonAsItIsWritten) {
    const auto path = scratch("live.txt");
    recording_writer w(path.string(), 42, 1.0f / 60.0f, "walljump");
    w.press(30, {-2.5f, 1.25f});
    w.press(75, {0.1f, -7.0f});
    // Read while the writer still holds the file, as after a kill.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const recording r = parse_recording(path.string(), text.str());
    EXPECT_EQ(r.seed, 42u);
    // Exact equality on purpose: a replay needs the same step and the same points, so the writer
    // must print enough digits for each float to come back unchanged.
    EXPECT_EQ(r.dt, 1.0f / 60.0f);
    EXPECT_EQ(r.scene, "walljump");
    // An assertion that stops the test here, since the lines below index into presses.
    ASSERT_EQ(r.presses.size(), 2u);
    EXPECT_EQ(r.presses[1].frame, 75);
    EXPECT_EQ(r.presses[1].at.x, 0.1f);
    EXPECT_EQ(r.presses[1].at.y, -7.0f);
    EXPECT_TRUE(r.warnings.empty());
}

TEST(Recording, ALastLineCutShortIsDroppedWithAWarningAndTheRestKept) {
    // Cut inside a number too: "press 90 1.5 -3.2" torn to "-3" would read as a wrong press.
    for (const std::string torn : {"press 90 1.5 -3", "press 9", "p"}) {
        const recording r = parse_recording("r.txt", std::string(header) + "press 30 0.5 2\n" + torn);
        ASSERT_EQ(r.presses.size(), 1u) << torn;
        EXPECT_EQ(r.presses[0].frame, 30);
        ASSERT_EQ(r.warnings.size(), 1u);
        EXPECT_EQ(r.warnings[0].rfind("r.txt:5: the last line was cut short", 0), 0u) << r.warnings[0];
    }
    // A recording cut before its step is known cannot be replayed.
    EXPECT_THROW(parse_recording("r.txt", "walljump-recording 1\nseed 5\ndt 0.01"), press_file_error);
}

// Taps files and recordings that the readers once took, each refused now with its file and line.

struct bad_file {
    const char* text;
    const char* says; // the line and the fault, after "PATH:"
};

std::string written(const std::string& name, const std::string& text) {
    const auto path = testing::scratch_file("readers", name);
    // Binary mode keeps the bytes as given, with no change to line ends.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// The reader is a template parameter because read_taps and read_recording return different things;
// the result is dropped, as only the exception matters here.
template <typename Reader> void expect_refused(Reader read, const std::string& name, const bad_file& f) {
    SCOPED_TRACE(f.text);
    const std::string path = written(name, f.text);
    try {
        read(path);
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
    // "-0" is a number and fails on the range, being below 0.001, while 1e39 is too large for a
    // float and is reported as not a number. Both faults are raised at the dt line itself, before
    // the missing seed line matters.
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
