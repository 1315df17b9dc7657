// Many games in one process: eight sessions, each a world of its own with its own seed, played at
// once on eight threads, give each the trace the same run gives alone in a process of its own.

#include "app/session.hpp"
#include "tests/support/paths.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace wj {
namespace {

struct run {
    std::string scene;
    std::uint64_t seed;
    float skill;
};

// Both starts (the menu's PLAY pressed by the bot, and the play scene at once), at several skills.
const run runs[] = {
    {"MainMenu", 1, 0.55f}, {"walljump", 2, 0.3f}, {"MainMenu", 3, 0.5f},  {"walljump", 4, 0.4f},
    {"walljump", 5, 0.5f},  {"MainMenu", 6, 0.2f}, {"walljump", 7, 0.45f}, {"MainMenu", 8, 0.5f},
};
constexpr double seconds = 40.0;

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path scratch(const std::string& name) {
    return testing::scratch_file("threads", name);
}

options options_for(const run& r, const std::string& name) {
    options o;
    o.headless = true;
    o.quiet = true;
    o.scene = r.scene;
    o.seed = r.seed;
    o.seed_given = true;
    o.seconds = seconds;
    o.bot = true;
    o.bot_skill = r.skill;
    o.assets_dir = testing::assets_dir();
    std::filesystem::remove_all(scratch(name + "-data"));
    o.data_dir = scratch(name + "-data").string();
    o.trace_file = scratch(name + ".jsonl").string();
    return o;
}

// The same flags through the game binary, in a process of its own.
std::string alone(const run& r, std::size_t i) {
    const options o = options_for(r, "alone" + std::to_string(i));
    std::ostringstream cmd;
    cmd << testing::game_binary() << " --headless --quiet --scene " << o.scene << " --seed " << o.seed << " --seconds "
        << seconds << " --bot --bot-skill " << r.skill << " --data-dir " << o.data_dir << " --trace " << o.trace_file
        << " 2>/dev/null";
    EXPECT_EQ(std::system(cmd.str().c_str()), 0) << cmd.str();
    return read_file(o.trace_file);
}

TEST(SessionThreads, EightWorldsOnEightThreadsGiveEachTheTraceOfItsRunAlone) {
    constexpr std::size_t n = std::size(runs);
    std::vector<options> together;
    for (std::size_t i = 0; i < n; ++i) {
        together.push_back(options_for(runs[i], "together" + std::to_string(i)));
    }
    std::vector<std::string> faults(n);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            try {
                session s(together[i]);
                while (!s.finished()) {
                    s.frame();
                }
            } catch (const std::exception& e) {
                faults[i] = e.what();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(runs[i].scene + ", seed " + std::to_string(runs[i].seed));
        EXPECT_EQ(faults[i], "");
        const std::string mine = read_file(together[i].trace_file);
        ASSERT_GT(mine.size(), 1000u);
        // A run ended and a new one began, so the run state and the ids have moved on.
        EXPECT_NE(mine.find("\"event\":\"run_end\""), std::string::npos);
        EXPECT_TRUE(mine == alone(runs[i], i)) << "the trace differs from the run's own process";
    }
    std::filesystem::remove_all(scratch("").parent_path());
}

} // namespace
} // namespace wj
