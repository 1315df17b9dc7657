// The balance report: every row is a run that replays from its seed and skill, and every chart
// is a picture with the runs in it.

#include "engine/display/image.hpp"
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

int walljump(const std::string& args, const fs::path& errors = "/dev/null") {
    return std::system((binary() + " " + args + " 2>" + errors.string()).c_str());
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream s(line);
    std::string field;
    while (std::getline(s, field, ',')) {
        out.push_back(field);
    }
    return out;
}

// What the trace of a rerun says about its first run, read here on its own terms.
struct traced_run {
    double start = -1.0;
    double end = -1.0;
    std::int64_t end_frame = -1;
    nlohmann::json run_end;
    int last = -1;
    nlohmann::json state_at_end;
    float speed_before_end = -1.0f;
};

traced_run read_trace(const fs::path& path) {
    traced_run t;
    std::ifstream in(path);
    std::string line;
    nlohmann::json last_state;
    while (std::getline(in, line)) {
        const auto j = nlohmann::json::parse(line);
        const std::int64_t frame = j["frame"];
        if (t.end_frame >= 0 && frame > t.end_frame) {
            break;
        }
        if (j["event"] == "scene" && j["name"] == "walljump" && t.start < 0) {
            t.start = j["time"];
        } else if (j["event"] == "run_end" && t.start >= 0 && t.end_frame < 0) {
            t.end = j["time"];
            t.end_frame = frame;
            t.run_end = j;
            t.speed_before_end = last_state.value("speed", -1.0f);
        } else if (j["event"] == "store" && j["key"] == "last" && t.end_frame >= 0 && t.last < 0) {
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
    ASSERT_EQ(walljump("--balance 15 --bot-skill 0.4,1 --seed 40 --jobs 4 --report " + report.string(), log), 0)
        << std::ifstream(log).rdbuf();

    std::ifstream csv(report / "runs.csv");
    std::string line;
    ASSERT_TRUE(std::getline(csv, line));
    const auto header = split(line);
    ASSERT_EQ(header.size(), 14u) << line;
    std::map<std::string, std::size_t> col;
    for (std::size_t i = 0; i < header.size(); ++i) {
        col[header[i]] = i;
    }
    std::map<std::string, std::set<std::string>> seeds_per_skill;
    const std::set<std::string> causes = {"border", "wrong_way", "missed_ring", "other_collider"};
    int rows = 0;
    while (std::getline(csv, line)) {
        ++rows;
        const auto f = split(line);
        ASSERT_EQ(f.size(), 14u) << line;
        auto at = [&](const char* name) { return f[col.at(name)]; };
        seeds_per_skill[at("skill")].insert(at("seed"));
        SCOPED_TRACE("seed " + at("seed") + " skill " + at("skill"));

        // The run again, from the menu, as one headless run with a trace.
        const fs::path trace = scratch("rerun.jsonl");
        const fs::path data = scratch("rerun-data");
        fs::remove_all(data);
        const double duration = std::stod(at("duration"));
        ASSERT_EQ(walljump("--headless --quiet --scene MainMenu --bot --seed " + at("seed") + " --bot-skill " +
                           at("skill") + " --seconds " + std::to_string(duration + 10.0) + " --data-dir " +
                           data.string() + " --trace " + trace.string()),
                  0);
        const traced_run t = read_trace(trace);
        ASSERT_GE(t.end_frame, 0) << "the rerun never ended";
        ASSERT_TRUE(causes.count(at("cause"))) << at("cause");
        EXPECT_EQ(t.run_end["cause"], at("cause"));
        EXPECT_EQ(t.run_end["id"].get<std::uint64_t>(), std::stoull(at("entity_id")));
        EXPECT_EQ(t.run_end["name"], at("entity_name"));
        EXPECT_EQ(t.run_end["tag"], at("entity_tag"));
        EXPECT_EQ(t.run_end["x"].get<float>(), std::stof(at("x")));
        EXPECT_EQ(t.run_end["y"].get<float>(), std::stof(at("y")));
        EXPECT_EQ(t.last, std::stoi(at("score")));
        EXPECT_EQ(t.state_at_end["stars"].get<int>(), std::stoi(at("coins")));
        EXPECT_EQ(t.state_at_end["level"].get<int>(), std::stoi(at("level")));
        EXPECT_NEAR(t.end - t.start, duration, 1e-3);
        EXPECT_EQ(t.speed_before_end, std::stof(at("end_speed")));
        // Each cause is told by the kind of course entity behind it.
        if (at("cause") == "wrong_way") {
            EXPECT_EQ(at("entity_tag"), "rings");
        } else if (at("cause") == "border" || at("cause") == "other_collider") {
            EXPECT_EQ(at("entity_tag"), "ringsborder");
        }
    }
    EXPECT_EQ(rows, 30);
    ASSERT_EQ(seeds_per_skill.size(), 2u);
    EXPECT_EQ(seeds_per_skill["0.4"], seeds_per_skill["1"]) << "both skills meet the same courses";
    EXPECT_EQ(seeds_per_skill["1"].size(), 15u);

    // Each chart is a real picture, and the runs' colours fill more of it than a legend would.
    struct chart {
        const char* file;
        std::vector<wj::rgba_image::pixel> colours; // the first series' colours
    };
    const wj::rgba_image::pixel red{0xd6, 0x27, 0x28, 255};
    const wj::rgba_image::pixel blue{0x1f, 0x77, 0xb4, 255};
    const wj::rgba_image::pixel green{0x2c, 0xa0, 0x2c, 255};
    const wj::rgba_image::pixel orange{0xff, 0x7f, 0x0e, 255};
    const chart charts[] = {{"scores.png", {red}},
                            {"survival.png", {red}},
                            {"levels.png", {red}},
                            {"causes.png", {red, blue, green, orange}},
                            {"speeds.png", {red}}};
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
                distinct.insert(static_cast<std::uint32_t>(p.r) << 16 | static_cast<std::uint32_t>(p.g) << 8 | p.b);
                for (const auto& want : c.colours) {
                    if (std::abs(p.r - want.r) <= 6 && std::abs(p.g - want.g) <= 6 && std::abs(p.b - want.b) <= 6) {
                        ++coloured;
                    }
                }
            }
        }
        EXPECT_GT(distinct.size(), 3u) << "a flat picture";
        EXPECT_GT(coloured, 1500);
    }
    std::stringstream html;
    html << std::ifstream(report / "index.html").rdbuf();
    EXPECT_NE(html.str().find("--balance 15 --bot-skill 0.4,1 --seed 40"), std::string::npos);
    for (const char* img : {"scores.png", "survival.png", "levels.png", "causes.png", "speeds.png"}) {
        EXPECT_NE(html.str().find(std::string("src=\"") + img + "\""), std::string::npos) << img;
    }
}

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
            EXPECT_GT(first.size(), 24u * 20u);
        } else {
            EXPECT_TRUE(rows.str() == first) << rows.str();
        }
    }
}

TEST(Balance, BadSettingsAreRefusedNamingTheFlag) {
    struct bad {
        const char* args;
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
        EXPECT_EQ(walljump(b.args, log), 2 << 8) << b.args;
        std::stringstream said;
        said << std::ifstream(log).rdbuf();
        EXPECT_NE(said.str().find(b.names), std::string::npos) << b.args << ": " << said.str();
    }
}

} // namespace

namespace {

TEST(Balance, ARunThatCannotStartFailsTheCommandNamingItsSeedAndReplay) {
    const fs::path report = scratch("failing");
    fs::remove_all(report);
    const fs::path log = scratch("failing.log");
    // An assets folder with no scenes in it: every run fails as it loads the first.
    fs::create_directories(scratch("no-scenes"));
    EXPECT_EQ(
        walljump("--balance 2 --seed 7 --assets " + scratch("no-scenes").string() + " --report " + report.string(),
                 log),
        1 << 8);
    std::stringstream said;
    said << std::ifstream(log).rdbuf();
    EXPECT_NE(said.str().find("seed 8 at skill 1 failed"), std::string::npos) << said.str();
    EXPECT_NE(said.str().find("replay: walljump --headless --scene MainMenu --seed 7 --bot --bot-skill 1"),
              std::string::npos)
        << said.str();
    EXPECT_FALSE(fs::exists(report / "index.html"));
}

} // namespace
