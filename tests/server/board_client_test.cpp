// The game with --board against a real walljump-server and Redis: a run played from the daily
// start is submitted under the name the player gives, ranked on the daily board and shown on the
// menu's board, and its shared link holds the very run; a board that never answers changes
// nothing in the game, frame for frame.

#include "app/board_client.hpp"
#include "app/run_link.hpp"
#include "app/session.hpp"
#include "game/run/Global.hpp"
#include "tests/server/board_client.hpp"
#include "tests/support/loopback_servers.hpp"
#include "tests/support/paths.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace wj {
namespace {

namespace fs = std::filesystem;

options game_options(const std::string& name, const std::string& board) {
    options o;
    o.headless = true;
    o.quiet = true;
    o.scene = "MainMenu";
    o.seed = 5;
    o.seed_given = true;
    o.assets_dir = testing::assets_dir();
    o.board_url = board;
    const fs::path data = testing::scratch_file("board_client", name + "-data");
    fs::remove_all(data);
    o.data_dir = data.string();
    o.trace_file = testing::scratch_file("board_client", name + ".jsonl").string();
    return o;
}

// Steps the game until `done` holds, for at most ten seconds of the clock on the wall: the
// board's answers come in between frames.
template <class Done> bool step_until(session& s, Done done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        s.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(BoardClient, SubmitsADailyRunUnderTheGivenNameAndSharesItAsALink) {
    testing::redis_with_login redis;
    ASSERT_TRUE(redis.port()) << "redis-server is not installed";
    const fs::path settings = testing::scratch_file("board_client", "settings.json");
    std::ofstream(settings) << R"({"cloud": {"redis_password": ")" << testing::redis_with_login::default_password
                            << "\"}}";
    testing::server_process server({"--listen", "127.0.0.1:0", "--redis", "127.0.0.1:" + std::to_string(*redis.port()),
                                    "--web", testing::assets_dir(), "--settings", settings.string(), "--workers", "1"});
    ASSERT_NE(server.port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port());

    session s(game_options("daily", url));
    board_client& board = *s.board();
    int asked = 0;
    std::string link;
    board.set_hooks({[&asked] { ++asked; }, [&link](const std::string& l) { link = l; }});
    ASSERT_TRUE(step_until(s, [&] { return board.view().shown; })) << "the board's daily start never came";
    EXPECT_TRUE(board.view().top.empty());

    // DAILY (where the menu's board puts it), then the run ends by itself: no press, the first
    // ring falls past the character.
    s.press_at({0.0f, -2.8f});
    ASSERT_TRUE(step_until(s, [&] { return board.has_ended_run(); }));
    const int score = Global::Score;

    // The name is asked once, then the run goes under it.
    board.submit_ended_run();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(board.view().answer, "your name for the board?");
    board.named("Ann Lee");
    EXPECT_TRUE(board.view().submitting);
    ASSERT_TRUE(step_until(s, [&] { return !board.view().submitting; }));
    EXPECT_EQ(board.view().answer, "ranked #1");
    EXPECT_EQ(board.player_name(), "Ann Lee");
    ASSERT_TRUE(step_until(s, [&] { return !board.view().top.empty(); }));
    EXPECT_EQ(board.view().top[0].name, "Ann Lee");
    EXPECT_EQ(board.view().top[0].score, score);
    EXPECT_EQ(board.view().best_rank, 1);

    // The same run again: the board says why it refuses it, in one line.
    board.submit_ended_run();
    EXPECT_FALSE(board.view().submitting) << "a run already ranked is not sent twice";

    board.share_ended_run();
    const std::string page = url + "/index.html#run=";
    ASSERT_EQ(link.rfind(page, 0), 0u) << link;
    const run_record shared = read_run_link(run_link_in(link));
    EXPECT_EQ(shared.name, "Ann Lee");
    EXPECT_TRUE(shared.presses.empty());
    EXPECT_EQ(shared.speed, run_speed_from_button);
}

TEST(BoardClient, ABoardThatNeverAnswersChangesNothingInTheGame) {
    testing::silent_server silent;
    const options without = [] {
        options o = game_options("alone", "");
        o.scene = "walljump";
        o.bot = true;
        o.bot_skill = 0.3f;
        o.frames = 3000;
        return o;
    }();
    options with = without;
    with.board_url = "http://127.0.0.1:" + std::to_string(silent.port());
    with.trace_file = testing::scratch_file("board_client", "silent.jsonl").string();
    with.data_dir = testing::scratch_file("board_client", "silent-data").string();
    fs::remove_all(with.data_dir);
    for (const options& o : {without, with}) {
        session s(o);
        while (!s.finished()) {
            s.frame();
        }
        EXPECT_EQ(s.finish(), "");
    }
    const std::string alone = read_file(without.trace_file);
    ASSERT_NE(alone.find("\"run_end\""), std::string::npos);
    EXPECT_EQ(read_file(with.trace_file), alone);
}

} // namespace
} // namespace wj
