// The game in a real window, as a player starts it, under the X server the test command starts
// (Xvfb). Skipped without a display.

#include "tests/support/paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name) {
    return wj::testing::scratch_file("window", name);
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            GTEST_SKIP() << "no X display to open a window on";
        }
    }

    enum class drawn { by_default, in_software };

    /// Plays in a window with a fresh data directory; `trace` is appended to the command line
    /// as it stands (a file, or "- >FILE").
    static int play(const std::string& args, const std::string& trace, drawn how) {
        const fs::path data = scratch("data");
        fs::remove_all(data);
        // The renderer a player gets by default loads a graphics driver that is unloaded at exit
        // still holding allocations of its own; the sanitizer build's leak check cannot even name
        // it, so it is left out for those runs (the software renderer's runs are still checked).
        const std::string renderer = how == drawn::by_default
                                         ? "-u SDL_RENDER_DRIVER ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "
                                         : "SDL_RENDER_DRIVER=software ";
        const std::string cmd = "env -u SDL_VIDEODRIVER " + renderer + "SDL_AUDIODRIVER=dummy " +
                                wj::testing::game_binary() + " --quiet --data-dir " + data.string() + " " + args +
                                " --trace " + trace + " 2>" + scratch("stderr.txt").string();
        return std::system(cmd.c_str());
    }
};

// Opening the window with the renderer a player gets by default reports it shown, hidden and
// shown again; none of that is the player going away, so the start-up plays on to the menu by
// itself.
TEST_F(Window, ALaunchPlaysOnWithoutPausingByItself) {
    const fs::path trace = scratch("launch.jsonl");
    ASSERT_EQ(play("--seconds 4.4", trace.string(), drawn::by_default), 0) << slurp(scratch("stderr.txt"));
    std::ifstream in(trace);
    std::string line;
    bool menu = false;
    while (std::getline(in, line)) {
        const auto j = nlohmann::json::parse(line);
        EXPECT_NE(j["event"], "pause") << line;
        menu = menu || (j["event"] == "scene" && j["name"] == "MainMenu");
    }
    EXPECT_TRUE(menu) << "the start-up never reached the menu";
}

// The same run traced to a file and to standard output: the file holds every line, the pause,
// the count, the resume and the sound's among them.
TEST_F(Window, ItsTraceFileHoldsWhatTheTracePrints) {
    const fs::path taps = scratch("taps.txt");
    std::ofstream(taps) << "20 @Player\n40 key p\n50 0 0\n235 key m\n";
    const std::string args = "--scene walljump --seed 5 --frames 250 --taps " + taps.string();
    const fs::path to_file = scratch("file.jsonl");
    const fs::path printed = scratch("printed.jsonl");
    ASSERT_EQ(play(args, to_file.string(), drawn::in_software), 0) << slurp(scratch("stderr.txt"));
    ASSERT_EQ(play(args, "- >" + printed.string(), drawn::in_software), 0) << slurp(scratch("stderr.txt"));
    const std::string file = slurp(to_file);
    for (const char* event : {"\"pause\"", "\"resume\"", "\"mute\""}) {
        EXPECT_NE(file.find(event), std::string::npos) << event;
    }
    EXPECT_EQ(file, slurp(printed));
}

// The window's video starts while the session is made; a scene the session cannot make still
// stops the launch with the session's own message, and SDL's start leaves nothing of its own.
TEST_F(Window, ASceneThatCannotBeMadeIsNamedAtLaunchAsWithoutAWindow) {
    const fs::path trace = scratch("no-scene-trace.txt");
    const int status = play("--scene NoSuchScene --frames 3", trace.string(), drawn::in_software);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The first and only line the game says (the sanitizer build's leak check adds a summary).
    const std::string said = slurp(scratch("stderr.txt"));
    EXPECT_EQ(said.substr(0, said.find('\n') + 1), "walljump: no scene named \"NoSuchScene\"\n") << said;
    EXPECT_EQ(said.find("walljump", 1), std::string::npos) << said;
}

// Where no session bus runs, the window opens without starting one: the dbus-launch found first
// on the PATH would leave its arguments behind.
TEST_F(Window, ALaunchWithoutASessionBusStartsNone) {
    const fs::path bin = scratch("bus-bin");
    const fs::path runtime = scratch("bus-runtime");
    const fs::path asked = scratch("dbus-launch-asked.txt");
    fs::remove_all(bin);
    fs::remove_all(runtime);
    fs::remove(asked);
    fs::create_directories(bin);
    fs::create_directories(runtime);
    const fs::path launcher = bin / "dbus-launch";
    std::ofstream(launcher) << "#!/bin/sh\necho \"$@\" >>" << asked.string() << "\nexit 1\n";
    fs::permissions(launcher, fs::perms::owner_all);
    const std::string env =
        "env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR=" + runtime.string() + " PATH=" + bin.string() + ":\"$PATH\" ";
    const fs::path trace = scratch("no-bus.jsonl");
    const std::string cmd = env + "SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy " + wj::testing::game_binary() +
                            " --quiet --data-dir " + scratch("no-bus-data").string() + " --frames 3 --trace " +
                            trace.string() + " 2>" + scratch("stderr.txt").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(scratch("stderr.txt"));
    EXPECT_FALSE(fs::exists(asked)) << slurp(asked);
}

// A display that is named but does not answer: the game says which, and stops.
TEST(WindowDisplay, ADisplayThatDoesNotExistIsNamedAndTheGameStops) {
    const fs::path err = scratch("bad-display.txt");
    const std::string cmd = "env -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=:4099 timeout 20 " +
                            wj::testing::game_binary() + " --data-dir " + scratch("bad-display").string() + " 2>" +
                            err.string();
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "124: still running after 20 s";
    const std::string said = slurp(err);
    EXPECT_NE(said.find("\":4099\""), std::string::npos) << said;
    EXPECT_NE(said.find("--headless"), std::string::npos) << said;
}

} // namespace
