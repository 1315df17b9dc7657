// The balance report: every row is a run that its replay command plays again and stops, and
// every chart is a picture with the runs in it; a comparison and a sweep play the same seeds.

#include "engine/display/image.hpp"
#include "tests/app/csv_line.hpp"
#include "tests/support/paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string binary() {
    return wj::testing::game_binary();
}

std::filesystem::path scratch(const std::string& name) {
    return wj::testing::scratch_file("balance-test", name);
}

// Returns the raw status of std::system, not the exit code: on Linux an exit code of 2 comes back
// as 2 << 8, and only 0 reads the same both ways. Standard error goes to `errors`, so a test can
// look for a message in it.
int walljump(const std::string& args, const fs::path& errors = "/dev/null") {
    return std::system((binary() + " " + args + " 2>" + errors.string()).c_str());
}

using wj::testing::csv_fields;

// What the trace of a rerun says about its first run, read here on its own terms.
struct traced_run {
    // The negative values mean "not seen yet". read_trace tests them to know whether the run has
    // started or ended, so they must stay outside the range of real times, frames and scores.
    double start = -1.0;
    double end = -1.0;
    std::int64_t end_frame = -1;
    nlohmann::json run_end;
    int last = -1;
    nlohmann::json state_at_end;
    // Speed and level come from the last state written before the run_end event, while
    // state_at_end is the last one written after it in the same frame. The two can differ when the
    // final frame itself changes the level.
    float speed_before_end = -1.0f;
    int level_before_end = -1;
    int ring_index = 0; // the back parts of ring pairs spawned up to the one that ended the run
    std::int64_t last_frame = -1;
};

// Walks the trace once, in three stages: before the scene starts, during the run, and from its end
// on. It relies on the events standing in the order they happened, since each branch looks at what
// earlier lines have set.
traced_run read_trace(const fs::path& path) {
    traced_run t;
    std::ifstream in(path);
    std::string line;
    nlohmann::json last_state;
    std::map<std::uint64_t, int> ring_of;
    int rings = 0;
    while (std::getline(in, line)) {
        const auto j = nlohmann::json::parse(line);
        const std::int64_t frame = j["frame"];
        t.last_frame = frame;
        // Frames after the end only move last_frame, which shows how long the replay went on.
        // Skipping the rest keeps later events from overwriting what was gathered for the first
        // run.
        if (t.end_frame >= 0 && frame > t.end_frame) {
            continue;
        }
        // The start is taken once, so loading the scene again does not move it.
        if (j["event"] == "scene" && j["name"] == "walljump" && t.start < 0) {
            t.start = j["time"];
        } else if (j["event"] == "spawn" && t.start >= 0 && t.end_frame < 0) {
            const std::string tmpl = j["template"];
            if (tmpl.find("_back") != std::string::npos && j["tag"] == "ringsborder") {
                ++rings;
            }
            // Every spawned entity is given the ring count of its moment, not just rings, because
            // any of them may be the one that ends the run. An entity spawned after the third back
            // part and before the fourth maps to 3.
            ring_of[j["id"].get<std::uint64_t>()] = rings;
        } else if (j["event"] == "run_end" && t.start >= 0 && t.end_frame < 0) {
            t.end = j["time"];
            t.end_frame = frame;
            t.run_end = j;
            t.speed_before_end = last_state.value("speed", -1.0f);
            t.level_before_end = last_state.value("level", -1);
            // An id that was not spawned since the start is absent from the map and yields 0.
            t.ring_index = ring_of[j["id"].get<std::uint64_t>()];
        } else if (j["event"] == "store" && j["key"] == "last" && t.end_frame >= 0 && t.last < 0) {
            // Only the first value stored under this key once the run has ended is kept, and the
            // test compares it with the row's score.
            t.last = j["value"];
        } else if (j["event"] == "state") {
            last_state = j;
            if (t.end_frame >= 0) {
                t.state_at_end = j;
            }
        }
    }
    return t;
}

TEST(Balance, EveryRowIsTheRunItsSeedReplaysAndEveryChartShowsTheRuns) {
    const fs::path report = scratch("report");
    fs::remove_all(report);
    const fs::path log = scratch("balance.log");
    // Two skills with 15 seeds each make the 30 rows counted at the end. The log is printed only
    // if the command fails.
    ASSERT_EQ(walljump("--balance 15 --bot-skill 0.4,1 --seed 40 --jobs 4 --report " + report.string(), log), 0)
        << std::ifstream(log).rdbuf();
    std::stringstream command;
    command << std::ifstream(report / "command.txt").rdbuf();
    EXPECT_EQ(command.str(),
              "walljump --balance 15 --bot-skill 0.4,1 --seed 40 --jobs 4 --report " + report.string() + "\n");

    std::ifstream csv(report / "runs.csv");
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    const auto header = csv_fields(line);
    ASSERT_EQ(header.size(), 28u) << line;
    // Columns are looked up by their header name, so their order may change without touching the
    // checks below. A missing name makes col.at throw, which fails the test.
    std::map<std::string, std::size_t> col;
    for (std::size_t i = 0; i < header.size(); ++i) {
        col[header[i]] = i;
    }
    std::map<std::string, std::set<std::string>> seeds_per_skill;
    const std::set<std::string> causes = {"border", "wrong_way", "missed_ring"};
    int rows = 0;
    while (std::getline(csv, line)) {
        ++rows;
        const auto f = csv_fields(line);
        ASSERT_EQ(f.size(), 28u) << line;
        auto at = [&](const char* name) { return f[col.at(name)]; };
        seeds_per_skill[at("skill")].insert(at("seed"));
        SCOPED_TRACE("seed " + at("seed") + " skill " + at("skill"));

        // The row's own replay command, as it stands, with the player's data folder somewhere we
        // can look: it plays the run alone, stops a frame after its end and writes no records there.
        const fs::path trace = scratch("rerun.jsonl");
        const fs::path home = scratch("rerun-home");
        // The folder is emptied for each row, so anything found in it after the replay was written
        // by that replay.
        fs::remove_all(home);
        fs::create_directories(home);
        std::string replay = at("replay");
        const std::string tail = " --trace -";
        ASSERT_EQ(replay.rfind("walljump ", 0), 0u) << replay;
        ASSERT_EQ(replay.substr(replay.size() - tail.size()), tail) << replay;
        // Dropping the 8 letters of "walljump" keeps the space after it, and dropping the tail
        // removes the trace to standard output. "walljump --seed 40 --trace -" thus becomes the
        // tested binary, " --seed 40", and a trace into our own file.
        replay = "XDG_DATA_HOME=" + home.string() + " " + binary() + replay.substr(8, replay.size() - 8 - tail.size()) +
                 " --quiet --trace " + trace.string();
        ASSERT_EQ(std::system(replay.c_str()), 0) << replay;
        EXPECT_TRUE(fs::is_empty(home)) << "the replay wrote into the player's data folder";
        const double duration = std::stod(at("duration"));
        const traced_run t = read_trace(trace);
        ASSERT_GE(t.end_frame, 0) << "the rerun never ended";
        EXPECT_EQ(t.last_frame, t.end_frame + 1) << "the replay goes on after the run";
        ASSERT_TRUE(causes.count(at("cause"))) << at("cause");
        EXPECT_EQ(t.run_end["cause"], at("cause"));
        EXPECT_EQ(t.run_end["id"].get<std::uint64_t>(), std::stoull(at("entity_id")));
        EXPECT_EQ(t.run_end["name"], at("entity_name"));
        EXPECT_EQ(t.run_end["tag"], at("entity_tag"));
        // Positions are compared exactly as floats, so the CSV and the trace must both print
        // enough digits to give the same float back. The duration below is a difference of two
        // times and is allowed 1e-3.
        EXPECT_EQ(t.run_end["x"].get<float>(), std::stof(at("x")));
        EXPECT_EQ(t.run_end["y"].get<float>(), std::stof(at("y")));
        EXPECT_EQ(t.last, std::stoi(at("score")));
        EXPECT_EQ(t.state_at_end["stars"].get<int>(), std::stoi(at("coins")));
        // The row reports the level the run was played at, so it is held against the state before
        // the end, not the one at the end.
        EXPECT_EQ(t.level_before_end, std::stoi(at("level")));
        EXPECT_EQ(t.ring_index, std::stoi(at("ring_index")));
        EXPECT_NEAR(t.end - t.start, duration, 1e-3);
        EXPECT_EQ(t.speed_before_end, std::stof(at("end_speed")));
        // Each cause is told by the kind of course entity behind it.
        if (at("cause") == "wrong_way") {
            EXPECT_EQ(at("entity_tag"), "rings");
        } else if (at("cause") == "border") {
            EXPECT_EQ(at("entity_tag"), "ringsborder");
        }
    }
    EXPECT_EQ(rows, 30);
    ASSERT_EQ(seeds_per_skill.size(), 2u);
    // Only the sets of seeds are compared, so the order of the rows does not matter here.
    EXPECT_EQ(seeds_per_skill["0.4"], seeds_per_skill["1"]) << "both skills meet the same courses";
    EXPECT_EQ(seeds_per_skill["1"].size(), 15u);

    // Each chart is a real picture, and the runs' colours fill more of it than a legend would.
    struct chart {
        const char* file;
        std::vector<wj::rgba_image::pixel> colours; // the first series' colours
        int fewest = 1500;                          // pixels of them: a line shows fewer than a bar
    };
    const wj::rgba_image::pixel red{0xd6, 0x27, 0x28, 255};
    const wj::rgba_image::pixel blue{0x1f, 0x77, 0xb4, 255};
    const wj::rgba_image::pixel green{0x2c, 0xa0, 0x2c, 255};
    const chart charts[] = {
        {"scores.png", {red}}, {"survival.png", {red}},   {"levels.png", {red}}, {"causes.png", {red, blue, green}},
        {"speeds.png", {red}}, {"rings.png", {red}, 150}, {"hazard.png", {red}}};
    for (const chart& c : charts) {
        SCOPED_TRACE(c.file);
        const wj::rgba_image image = wj::read_png((report / c.file).string());
        EXPECT_GE(image.width, 400);
        EXPECT_GE(image.height, 300);
        int coloured = 0;
        std::set<std::uint32_t> distinct;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const auto p = image.at(x, y);
                // Packs the three channels into one number, leaving alpha out, so that the set
                // counts distinct colours.
                distinct.insert(static_cast<std::uint32_t>(p.r) << 16 | static_cast<std::uint32_t>(p.g) << 8 | p.b);
                for (const auto& want : c.colours) {
                    // Each channel may be off by 6, so a first channel of 208 to 220 matches the
                    // red, whose value is 214. The three colours lie further apart than that, so
                    // no pixel is counted twice.
                    if (std::abs(p.r - want.r) <= 6 && std::abs(p.g - want.g) <= 6 && std::abs(p.b - want.b) <= 6) {
                        ++coloured;
                    }
                }
            }
        }
        EXPECT_GT(distinct.size(), 3u) << "a flat picture";
        EXPECT_GT(coloured, c.fewest);
    }
    std::stringstream html;
    html << std::ifstream(report / "index.html").rdbuf();
    EXPECT_NE(html.str().find("--balance 15 --bot-skill 0.4,1 --seed 40"), std::string::npos);
    for (const char* img :
         {"scores.png", "survival.png", "levels.png", "causes.png", "speeds.png", "rings.png", "hazard.png"}) {
        // The page must refer to each picture by its bare file name, which resolves next to
        // index.html.
        EXPECT_NE(html.str().find(std::string("src=\"") + img + "\""), std::string::npos) << img;
    }
}

// The first pass, with one thread, sets the text that the passes with 3 and 8 threads must repeat.
// Whole files are compared, so the order of the rows may not depend on which thread finishes
// first.
TEST(Balance, TheRowsAreTheSameAtEveryNumberOfThreads) {
    std::string first;
    for (int jobs : {1, 3, 8}) {
        SCOPED_TRACE("--jobs " + std::to_string(jobs));
        const fs::path report = scratch("jobs-" + std::to_string(jobs));
        fs::remove_all(report);
        const fs::path log = scratch("jobs.log");
        ASSERT_EQ(walljump("--balance 12 --bot-skill 0.3,0.7 --seed 5 --jobs " + std::to_string(jobs) + " --report " +
                               report.string(),
                           log),
                  0)
            << std::ifstream(log).rdbuf();
        std::stringstream rows;
        rows << std::ifstream(report / "runs.csv").rdbuf();
        if (first.empty()) {
            first = rows.str();
            // Twelve seeds at two skills make 24 rows, taken at 20 characters or more each.
            // Without this, files holding nothing but a header would compare equal and pass.
            EXPECT_GT(first.size(), 24u * 20u);
        } else {
            EXPECT_TRUE(rows.str() == first) << rows.str();
        }
    }
}

TEST(Balance, BadSettingsAreRefusedNamingTheFlag) {
    struct bad {
        const char* args;
        // Text that must appear in the error output: mostly the flag at fault, or "twice" for a
        // repeated skill. 0.5 and 0.50 count as a repeat because they are the same number, though
        // written differently.
        const char* names;
    };
    const bad cases[] = {
        {"--balance 0", "--balance"},
        {"--balance 2.5", "--balance"},
        {"--balance 10 --bot-skill 0.5,1.5", "--bot-skill"},
        {"--balance 10 --bot-skill 0.5,,1", "--bot-skill"},
        {"--balance 10 --bot-skill 0.5,1,0.50", "twice"},
        {"--balance 10 --jobs 0", "--jobs"},
        {"--headless --bot --bot-skill 0.2,0.8 --frames 1", "--balance"},
        {"--balance 10 --trace -", "--trace"},
    };
    for (const bad& b : cases) {
        const fs::path log = scratch("refused.log");
        // Refused settings exit with 2, whereas a run that fails later exits with 1, as the next
        // test expects.
        EXPECT_EQ(walljump(b.args, log), 2 << 8) << b.args;
        std::stringstream said;
        said << std::ifstream(log).rdbuf();
        EXPECT_NE(said.str().find(b.names), std::string::npos) << b.args << ": " << said.str();
    }
}

} // namespace

namespace {

// Two runs from seed 7 use seeds 7 and 8. Looking for seed 8 in one message and seed 7 in a replay
// command shows that one failure does not hide the other.
TEST(Balance, ARunThatCannotStartFailsTheCommandNamingItsSeedAndReplay) {
    const fs::path report = scratch("failing");
    fs::remove_all(report);
    const fs::path log = scratch("failing.log");
    // The tuned numbers are there, the scenes are not: every run fails as it starts.
    const fs::path assets = scratch("no-scenes");
    fs::remove_all(assets);
    fs::create_directories(assets);
    fs::copy_file(fs::path(wj::testing::assets_dir()) / "tuning.json", assets / "tuning.json");
    EXPECT_EQ(walljump("--balance 2 --seed 7 --assets " + assets.string() + " --report " + report.string(), log),
              1 << 8);
    std::stringstream said;
    said << std::ifstream(log).rdbuf();
    EXPECT_NE(said.str().find("seed 8 at skill 1 failed"), std::string::npos) << said.str();
    EXPECT_NE(said.str().find("replay: walljump --headless --scene MainMenu --seed 7 --bot --bot-skill 1"),
              std::string::npos)
        << said.str();
    // A failed batch must leave no index.html that could pass for a finished report.
    EXPECT_FALSE(fs::exists(report / "index.html"));
}

} // namespace
