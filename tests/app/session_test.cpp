// Pausing, the sound control and the keys, as a player meets them, through the headless runner:
// a taps file presses the controls by their tags and names keys as the window hands them over.

#include "tests/support/paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

std::string binary() {
    return wj::testing::game_binary();
}

std::filesystem::path scratch(const std::string& name) {
    return wj::testing::scratch_file("controls", name);
}

struct run_result {
    int exit_code = -1;
    std::vector<json> lines;

    std::vector<json> events(const std::string& event) const {
        std::vector<json> out;
        for (const auto& l : lines) {
            if (l["event"] == event) {
                out.push_back(l);
            }
        }
        return out;
    }
};

/// Runs the game headless with these taps; `data` names a data directory kept between calls.
run_result play(const std::string& args, const std::string& taps, const std::string& data, bool fresh = true) {
    const auto taps_file = scratch(data + "-taps.txt");
    std::ofstream(taps_file) << taps;
    const auto trace = scratch(data + "-trace.jsonl");
    if (fresh) {
        std::filesystem::remove_all(scratch(data));
    }
    const std::string cmd = binary() + " --headless --quiet " + args + " --taps " + taps_file.string() +
                            " --data-dir " + scratch(data).string() + " --trace " + trace.string() + " 2>/dev/null";
    run_result r;
    r.exit_code = std::system(cmd.c_str());
    std::ifstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        r.lines.push_back(json::parse(line));
    }
    return r;
}

// A run paused at frame 100 by its pause control and resumed by a tap at frame 160 stands still
// for those 60 frames and the 180 of the count (3 s at 1/60), then goes on exactly where it was:
// apart from the pause's own lines its trace is the trace of a run that was never paused and ran
// 240 fewer frames. The pausing tap and the resuming tap reach nothing else.
TEST(PlayControls, APausedRunStandsStillAndGoesOnExactlyWhereItWas) {
    const auto paused = play("--scene walljump --seed 3 --frames 600", "60 @Player\n100 @Pause\n160 0 0\n", "paused");
    const auto plain = play("--scene walljump --seed 3 --frames 361", "60 @Player\n", "plain");
    ASSERT_EQ(paused.exit_code, 0);
    ASSERT_EQ(plain.exit_code, 0);

    const auto pauses = paused.events("pause");
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(pauses[0]["reason"], "tap");
    EXPECT_EQ(pauses[0]["state"], "paused");
    const auto resumes = paused.events("resume");
    ASSERT_EQ(resumes.size(), 2u);
    EXPECT_EQ(resumes[0]["state"], "counting");
    EXPECT_EQ(resumes[1]["state"], "running");
    // No world frame passes while the game stands.
    for (const auto& e : {pauses[0], resumes[0], resumes[1]}) {
        EXPECT_EQ(e["frame"], 100);
    }

    std::vector<json> rest;
    for (const auto& l : paused.lines) {
        const bool own =
            l["event"] == "pause" || l["event"] == "resume" || (l["event"] == "press" && l["name"] == "Pause");
        if (!own) {
            rest.push_back(l);
        }
    }
    ASSERT_GT(plain.lines.size(), 10u);
    EXPECT_EQ(rest, plain.lines);
}

TEST(PlayControls, KeysPressTheButtonOnScreenLeapAndPause) {
    // From the menu: Space presses PLAY, Enter leaps in the play, P pauses and Space resumes.
    const auto r =
        play("--seed 4 --scene MainMenu --frames 500", "10 key space\n40 key enter\n80 key p\n100 key space\n", "keys");
    ASSERT_EQ(r.exit_code, 0);
    std::vector<std::string> pressed;
    for (const auto& p : r.events("press")) {
        pressed.push_back(p["name"].is_null() ? "" : p["name"].get<std::string>());
    }
    EXPECT_EQ(pressed, (std::vector<std::string>{"start", "Player"}));
    bool in_play = false;
    for (const auto& s : r.events("scene")) {
        in_play = in_play || s["name"] == "walljump";
    }
    EXPECT_TRUE(in_play);
    const auto pauses = r.events("pause");
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(pauses[0]["reason"], "key");
    const auto resumes = r.events("resume");
    ASSERT_FALSE(resumes.empty());
    EXPECT_EQ(resumes[0]["reason"], "key");

    // P does nothing where there is no pause control (the menu).
    const auto menu = play("--seed 4 --scene MainMenu --frames 30", "10 key p\n", "keys-menu");
    EXPECT_TRUE(menu.events("pause").empty());
}

TEST(PlayControls, TheSoundChoiceIsStoredAndKeptForTheNextLaunch) {
    const auto first = play("--seed 2 --scene MainMenu --frames 40", "10 @Mute\n", "sound");
    ASSERT_EQ(first.exit_code, 0);
    const auto muted = first.events("mute");
    ASSERT_EQ(muted.size(), 1u);
    EXPECT_EQ(muted[0]["reason"], "tap");
    EXPECT_EQ(muted[0]["state"], "muted");
    bool stored = false;
    for (const auto& s : first.events("store")) {
        stored = stored || (s["key"] == "muted" && s["value"] == 1);
    }
    EXPECT_TRUE(stored);

    // The next launch starts muted: M turns the sound back on.
    const auto second = play("--seed 2 --scene walljump --frames 40", "10 key m\n", "sound", false);
    const auto toggled = second.events("mute");
    ASSERT_EQ(toggled.size(), 1u);
    EXPECT_EQ(toggled[0]["reason"], "key");
    EXPECT_EQ(toggled[0]["state"], "sound");
}

// A recording carries the pauses as well as the presses: played back, the run pauses and resumes
// where it did.
TEST(PlayControls, AReplayPausesWhereTheRecordedRunPaused) {
    const auto rec = scratch("paused-run.txt");
    const auto first =
        play("--scene walljump --seed 9 --frames 400 --record " + rec.string(), "50 @Pause\n90 key space\n", "rec");
    ASSERT_EQ(first.exit_code, 0);
    const auto again = play("--replay " + rec.string() + " --frames 400", "", "rep");
    ASSERT_EQ(again.exit_code, 0);
    EXPECT_EQ(first.events("resume").size(), 2u);
    EXPECT_EQ(first.lines, again.lines);
}

// The run with seed 3 and no leap, paused once for 181 frames, ends before frame 600; on the game-over board neither P
// nor the pause control pauses, so no cover is drawn over the board.
TEST(PlayControls, TheGameOverBoardCannotBePaused) {
    const auto r =
        play("--scene walljump --seed 3 --frames 700", "100 key p\n101 key p\n600 key p\n620 @Pause\n", "over");
    ASSERT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.events("run_end").size(), 1u);
    ASSERT_LT(r.events("run_end")[0]["frame"].get<int>() + 181, 600);
    const auto pauses = r.events("pause");
    ASSERT_EQ(pauses.size(), 1u) << "P pauses the run while it goes on";
    EXPECT_EQ(pauses[0]["frame"].get<int>(), 99);
}

// The first launch shows "Tap to leap" until the first ring is scored (seed 18's first ring
// passes at frame 238 with the first leap at 233); the launch after it shows no hint at all.
TEST(PlayControls, TheLeapIsHintedOnTheFirstLaunchOnly) {
    auto hints = [](const run_result& r) {
        std::vector<std::string> out;
        for (const auto& t : r.events("text")) {
            if (t["name"] == "Hint") {
                out.push_back(t["text"]);
            }
        }
        return out;
    };
    const auto first = play("--scene walljump --seed 18 --frames 300", "233 @Player\n", "hinted");
    ASSERT_EQ(first.exit_code, 0);
    EXPECT_EQ(hints(first), (std::vector<std::string>{"Tap to leap", ""}));
    const auto stored = first.events("store");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.front()["key"], "hints");
    const auto later = play("--scene walljump --seed 18 --frames 300", "233 @Player\n", "hinted", false);
    ASSERT_EQ(later.exit_code, 0);
    EXPECT_TRUE(hints(later).empty());
}

TEST(PlayControls, WithoutADisplayTheGameStopsAndSaysHowToStartIt) {
    const auto err = scratch("no-display.txt");
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + binary() + " --data-dir " +
                            scratch("no-display").string() + " 2>" + err.string();
    const int status = std::system(cmd.c_str());
    EXPECT_NE(status, 0);
    std::ifstream in(err);
    std::stringstream said;
    said << in.rdbuf();
    EXPECT_NE(said.str().find("no display"), std::string::npos) << said.str();
    EXPECT_NE(said.str().find("--headless"), std::string::npos) << said.str();
}

} // namespace
