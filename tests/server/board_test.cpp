// walljump-server against a real Redis (its own, on loopback, with a login) and real server
// processes: a run's claim stands only where its replay reaches, every refusal comes with its
// code, a worker that dies mid-replay is replaced, a client that trickles bytes is dropped, and
// two servers on one Redis keep one board through a crash of one of them.

#include "app/run_replay.hpp"
#include "server/api.hpp"
#include "tests/server/board_client.hpp"
#include "tests/support/loopback_servers.hpp"
#include "tests/support/paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace wj {
namespace {

using nlohmann::json;
using testing::connect_to;
using testing::http;
using testing::reply;
using testing::server_process;
namespace fs = std::filesystem;

// The daily key is added only when asked for, so an ordinary submission's body holds just name,
// score and run. The score goes in as a JSON number; the case of a score sent as text is built by
// hand where it is tested.
std::string submit_body(const std::string& name, std::int64_t score, const std::string& run, bool daily = false) {
    json b = {{"name", name}, {"score", score}, {"run", run}};
    if (daily) {
        b["daily"] = true;
    }
    return b.dump();
}

struct played {
    std::string text;
    int score = 0;
};

// Runs of the built-in player, each with the score its replay reaches; made once.
const std::vector<played>& runs() {
    // Built on the first call and shared by the tests of this process. When the game fails the
    // list comes back empty, which SetUp's size check turns into a failure of the test.
    static const std::vector<played> all = [] {
        const fs::path dir = testing::scratch_file("board", "runs");
        // Files left by an earlier session have to go: the loop below takes run-1.txt, run-2.txt
        // and so on up to the first missing number, and would pick up stale ones after the new.
        fs::remove_all(dir);
        const std::string cmd = testing::game_binary() + " --headless --quiet --scene walljump --seed 21 --bot " +
                                "--bot-skill 0.5 --seconds 900 --run-files " + dir.string() + " --data-dir " +
                                (dir / "data").string();
        std::vector<played> out;
        if (std::system(cmd.c_str()) != 0) {
            return out;
        }
        run_replayer replayer(testing::assets_dir());
        // Files count from 1 and the list from 0, so runs()[3] is run-4.txt.
        for (int i = 1; fs::exists(dir / ("run-" + std::to_string(i) + ".txt")); ++i) {
            const std::string path = (dir / ("run-" + std::to_string(i) + ".txt")).string();
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            // The score is what a replay in this process reaches, the same measure the server is
            // expected to hold a claim to.
            out.push_back({text.str(), replayer.replay(read_run_file(path)).score});
        }
        return out;
    }();
    return all;
}

class Board : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the bodies can dereference the
    // Redis port and index runs() without checks of their own.
    void SetUp() override {
        ASSERT_TRUE(redis_.port()) << "redis-server is not installed";
        // The highest index a test names outright is 14 (7 + 4 * 1 + 3 in the rate limit's second
        // try); the two-server test takes as many as there are, up to 100.
        ASSERT_GE(runs().size(), 40u);
        settings_ = testing::scratch_file("board", "settings.json");
        // The temporary stream closes at the end of the statement, so the file is whole before a
        // server is started on it.
        std::ofstream(settings_) << R"({"cloud": {"redis_password": ")" << testing::redis_with_login::default_password
                                 << "\"}}";
        // Keys carry the test's name. Servers started within one test get the same prefix, which
        // is what lets two of them share a board.
        prefix_ = std::string("test:") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ":";
    }

    // Extra options go last and may repeat one given here: the worker test adds "--workers 1"
    // after "--workers 2" and counts on the later value. Port 0 lets each server listen on a free
    // port of its own.
    std::vector<std::string> args(const std::vector<std::string>& more = {}) const {
        std::vector<std::string> a = {"--listen",   "127.0.0.1:0",
                                      "--redis",    "127.0.0.1:" + std::to_string(*redis_.port()),
                                      "--web",      testing::assets_dir(),
                                      "--settings", settings_.string(),
                                      "--prefix",   prefix_,
                                      "--workers",  "2"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }

    // A fixture is made anew for each test, so each has its own Redis. It outlives the servers,
    // which are locals of the test body.
    testing::redis_with_login redis_;
    fs::path settings_;
    std::string prefix_;
};

// Claims one above and one below are both refused with the score the replay did reach. The exact
// claim must then still be taken, which shows that a refused claim does not leave the run behind
// as a duplicate.
TEST_F(Board, RanksARunOnlyAtTheScoreItsReplayReaches) {
    server_process server(args());
    ASSERT_NE(server.port(), 0);
    const played& run = runs()[3];
    for (int off : {1, -1}) {
        const reply r = http(server.port(), "POST", "/api/runs", submit_body("Ann", run.score + off, run.text));
        EXPECT_EQ(r.status, 422) << r.body;
        EXPECT_EQ(r.value()["score"], run.score);
    }
    const reply taken = http(server.port(), "POST", "/api/runs", submit_body("Ann", run.score, run.text));
    ASSERT_EQ(taken.status, 201) << taken.body;
    EXPECT_EQ(taken.value()["rank"], 1);
    const std::string id = taken.value()["id"];

    // A press moved: refused, or ranked at what its own replay reaches, never at the old claim
    // unless that is what it reaches.
    std::string changed = run.text;
    // Looks for the second press line. A digit put in front of its first number moves it far: 250
    // would become 1250. A run with no press gives npos, which wraps to 0 in the outer search,
    // finds nothing again and stops at the assertion.
    const auto press = changed.find("press ", changed.find("press ") + 1);
    ASSERT_NE(press, std::string::npos);
    changed.insert(press + 6, "1");
    const fs::path changed_file = testing::scratch_file("board", "changed.txt");
    std::ofstream(changed_file) << changed;
    run_replayer replayer(testing::assets_dir());
    const run_outcome own = replayer.replay(read_run_file(changed_file.string()));
    // The claim is the changed run's own score, so if it is refused, a mismatch with the old score
    // is not the cause.
    const reply moved = http(server.port(), "POST", "/api/runs", submit_body("Bo", own.score, changed));
    if (moved.status == 201) {
        EXPECT_EQ(moved.value()["score"], own.score);
    } else {
        EXPECT_TRUE(moved.status == 409 || moved.status == 422 || moved.status == 400) << moved.body;
    }

    const reply board = http(server.port(), "GET", "/api/board?limit=10");
    ASSERT_EQ(board.status, 200);
    const json entries = board.value()["entries"];
    ASSERT_GE(entries.size(), 1u);
    // Bo's changed run may have been ranked too, even above Ann's, so hers is searched for among
    // the entries and her rank below is only checked to be at least 1.
    bool found = false;
    for (const auto& e : entries) {
        found = found || (e["id"] == id && e["name"] == "Ann" && e["score"] == run.score);
    }
    EXPECT_TRUE(found) << board.body;
    const reply back = http(server.port(), "GET", "/api/runs/" + id);
    ASSERT_EQ(back.status, 200);
    EXPECT_EQ(back.value()["name"], "Ann");
    EXPECT_GE(back.value()["rank"], 1);
    // Both texts are parsed and compared by their identity text, not byte for byte.
    EXPECT_EQ(run_identity_text(parse_run_file("kept", back.value()["run"].get<std::string>())),
              run_identity_text(parse_run_file("sent", run.text)));
    EXPECT_EQ(http(server.port(), "GET", "/api/runs/999999").status, 404);
}

// The order matters: the accepted run comes first, because the duplicate row needs it on the board
// and the rate limit at the end counts it.
TEST_F(Board, RefusesEachBadSubmissionWithItsCode) {
    server_process server(args({"--rate-limit", "3"}));
    ASSERT_NE(server.port(), 0);
    const played& run = runs()[5];
    const auto minute = [] { return std::time(nullptr) / 60; };
    // The minute is read on both sides of the first submission. Equal values tell for certain
    // which minute it was counted in; different ones leave it open.
    const auto first_before = minute();
    ASSERT_EQ(http(server.port(), "POST", "/api/runs", submit_body("Cy", run.score, run.text)).status, 201);
    const auto first_after = minute();

    std::string other_rules = run.text;
    const auto rules_at = other_rules.find("rules ");
    other_rules.replace(rules_at, other_rules.find('\n', rules_at) - rules_at, "rules 1-0000000000000000");
    std::string too_long = run.text + "press 108001 0 0\n";
    // Run 6 has not been submitted before, so its 409 comes from the claim to be a daily run and
    // not from being a duplicate.
    const std::string daily_elsewhere = submit_body("Cy", runs()[6].score, runs()[6].text, true);
    struct row {
        std::string body;
        int status;
    };
    // The 400 rows are malformed bodies, names or runs, among them a name of 17 characters. The
    // 409 rows are well formed but conflict: other rules, a run already ranked under another name,
    // and a daily claim for a run not played from today's start.
    const std::vector<row> rows = {
        {"{\"name\": \"Cy\"", 400},
        {"[1, 2]", 400},
        {submit_body("Cy", run.score, run.text) + "x", 400},
        {json({{"name", "Cy"}, {"score", "12"}, {"run", run.text}}).dump(), 400},
        {submit_body("", run.score, run.text), 400},
        {submit_body("Robert'); DROP", run.score, run.text), 400},
        {submit_body("seventeen_letters", run.score, run.text), 400},
        {submit_body("Cy", run.score, "walljump-run 1\nspeed 3\n"), 400},
        {submit_body("Cy", run.score, too_long), 400},
        {submit_body("Cy", run.score, other_rules), 409},
        {submit_body("Dee", run.score, run.text), 409},
        {daily_elsewhere, 409},
    };
    // These twelve come from one address under a limit of three and still expect their own codes,
    // so a refused submission must not use up the limit.
    for (const row& r : rows) {
        const reply got = http(server.port(), "POST", "/api/runs", r.body);
        EXPECT_EQ(got.status, r.status) << r.body.substr(0, 80) << " -> " << got.body;
        // A body that is not JSON parses to a discarded value, for which contains() is false, so
        // it fails this check without throwing.
        EXPECT_TRUE(got.value().contains("error")) << got.body;
    }
    // Refused before it is read whole.
    EXPECT_EQ(http(server.port(), "POST", "/api/runs", std::string(20u << 20, ' ')).status, 413);

    // Past three runs a minute of the clock from one address, the next is too many. The first run
    // above counts when it fell in the same minute; a try across the minute's turn is made again.
    for (std::size_t attempt = 0; attempt < 2; ++attempt) {
        const auto before = minute();
        std::vector<int> got;
        for (std::size_t i = 0; i < 4; ++i) {
            // The first try uses runs 7 to 10 and the second 11 to 14: a run taken in the first
            // try would be refused as a duplicate in the second.
            const played& next = runs()[7 + 4 * attempt + i];
            got.push_back(http(server.port(), "POST", "/api/runs", submit_body("Cy", next.score, next.text)).status);
        }
        if (minute() != before) {
            continue;
        }
        // With a limit of 3, the first run leaves two places when it fell in this minute (201,
        // 201, 429, 429) and three when it did not (201, 201, 201, 429).
        const std::vector<int> first_counted = {201, 201, 429, 429};
        const std::vector<int> first_not_counted = {201, 201, 201, 429};
        if (first_before == first_after) {
            EXPECT_EQ(got, first_before == before ? first_counted : first_not_counted);
        } else {
            EXPECT_TRUE(got == first_counted || got == first_not_counted) << ::testing::PrintToString(got);
        }
        return;
    }
    ADD_FAILURE() << "two tries of the rate limit both spanned a minute's turn";
}

TEST_F(Board, ARunFromTodaysStartIsRankedOnTheDailyBoard) {
    server_process server(args());
    ASSERT_NE(server.port(), 0);
    struct daily_try {
        std::string seed;       // today's start as the try began
        std::string seed_after; // and as it ended
        int played = -1;        // the game's exit status
        reply taken;
        reply board;
    };
    // The try records what happened instead of asserting, since a failure caused by midnight must
    // be allowed once. The checks come after the last try.
    const auto attempt = [&](const std::string& name) {
        daily_try t;
        t.seed = http(server.port(), "GET", "/api/daily").value().value("seed", "");
        // The play as the first scene starts from the generator as the seed leaves it.
        const fs::path dir = testing::scratch_file("board", "daily");
        fs::remove_all(dir);
        const std::string cmd = testing::game_binary() +
                                " --headless --quiet --scene walljump --bot --bot-skill 0.3 --seconds 60 --seed " +
                                t.seed + " --run-files " + dir.string() + " --data-dir " + (dir / "data").string();
        // Without a seed the game is not started and the status stays -1, which the checks below
        // report.
        t.played = t.seed.empty() ? -1 : std::system(cmd.c_str());
        const std::string path = (dir / "run-1.txt").string();
        if (t.played == 0 && fs::exists(path)) {
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            const int score = run_replayer(testing::assets_dir()).replay(read_run_file(path)).score;
            t.taken = http(server.port(), "POST", "/api/runs", submit_body(name, score, text.str(), true));
            t.board = http(server.port(), "GET", "/api/board?daily=1");
        }
        // Read after the submission and the board, so an unchanged seed means both fell on the day
        // the run was played for.
        t.seed_after = http(server.port(), "GET", "/api/daily").value().value("seed", "");
        return t;
    };
    daily_try t = attempt("Day");
    // A try across midnight UTC plays yesterday's start into today's board: once more, within
    // one day this time (a try takes seconds).
    if (t.seed_after != t.seed) {
        t = attempt("Morning");
    }
    ASSERT_FALSE(t.seed.empty());
    ASSERT_EQ(t.played, 0);
    ASSERT_EQ(t.taken.status, 201) << t.taken.body;
    EXPECT_EQ(t.taken.value()["rank"], 1);
    ASSERT_EQ(t.board.status, 200);
    const json listed = t.board.value();
    ASSERT_EQ(listed["entries"].size(), 1u);
    EXPECT_EQ(listed["entries"][0]["id"], t.taken.value()["id"]);
}

TEST_F(Board, AWorkerThatDiesMidReplayIsReplacedAndTheServerAnswers) {
    // With a single worker, the process to stop is known and no other can take the run.
    server_process server(args({"--workers", "1"}));
    ASSERT_NE(server.port(), 0);
    const auto before = server.workers();
    ASSERT_EQ(before.size(), 1u);
    // The worker is held still, handed a run, and ended while it holds it.
    ::kill(before[0], SIGSTOP);
    std::atomic<int> status{-1};
    // The request needs a thread of its own because http() blocks until the reply, and the worker
    // has to be killed before that.
    std::thread client([&] {
        status = http(server.port(), "POST", "/api/runs", submit_body("Eve", runs()[10].score, runs()[10].text)).status;
    });
    // Time for the server to hand the run to the stopped worker. Killed before then, the worker
    // would not be holding the run and the 503 would not be certain.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(before[0], SIGKILL);
    client.join();
    EXPECT_EQ(status, 503);
    // The same run is sent again: a 201 shows that the failed try left no entry behind to make it
    // a duplicate.
    const reply next = http(server.port(), "POST", "/api/runs", submit_body("Eve", runs()[10].score, runs()[10].text));
    EXPECT_EQ(next.status, 201) << next.body;
    const auto after = server.workers();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], before[0]);
}

// Bytes go out about 250 ms apart, more often than the idle timeout of 0.5 s, so it is the
// deadline for the whole request that has to end this connection.
TEST_F(Board, DropsAClientThatSendsOneByteASecond) {
    server_process server(args({"--idle-timeout", "0.5", "--request-deadline", "1"}));
    ASSERT_NE(server.port(), 0);
    const int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    // The request is 157 bytes, about 39 seconds at this pace, so a drop within the 5 seconds
    // checked below comes long before it is whole.
    const std::string request =
        "POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n" + std::string(100, ' ');
    const auto began = std::chrono::steady_clock::now();
    bool dropped = false;
    for (std::size_t i = 0; i < request.size() && !dropped; ++i) {
        dropped = ::send(fd, &request[i], 1, MSG_NOSIGNAL) <= 0;
        pollfd p{fd, POLLIN, 0};
        // A closed connection reads as ready with nothing in it.
        if (::poll(&p, 1, 250) > 0) {
            char c = 0;
            // Bytes the server sends before closing, such as an error reply, are read one per
            // round and do not count as a drop; an end of stream or an error does.
            dropped = ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
        }
    }
    ::close(fd);
    EXPECT_TRUE(dropped);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    EXPECT_EQ(http(server.port(), "GET", "/api/board").status, 200);
}

TEST_F(Board, TwoServersOnOneRedisKeepEveryAcknowledgedRunOnceInScoreOrder) {
    // All the clients are on one address: no rate limit here.
    server_process first(args({"--rate-limit", "0"}));
    server_process second(args({"--rate-limit", "0"}));
    ASSERT_NE(first.port(), 0);
    ASSERT_NE(second.port(), 0);
    std::mutex mutex;
    std::set<std::string> acknowledged;
    // Clients draw their indexes from this counter, so each run is handled by one client, which
    // sends it to the two servers one after the other.
    std::atomic<std::size_t> next{0};
    // As many runs as one page of the board shows.
    const std::size_t sent = std::min<std::size_t>(runs().size(), 100);
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 32; ++c) {
        clients.emplace_back([&, c] {
            for (std::size_t i = next++; i < sent; i = next++) {
                // Every run twice, to both servers: the second must not make a second entry.
                for (int twice = 0; twice < 2; ++twice) {
                    // Even-numbered clients try the first server first and odd-numbered ones the
                    // second, so both see new runs as well as repeats.
                    const int port = (c + twice) % 2 == 0 ? first.port() : second.port();
                    const reply r = http(port, "POST", "/api/runs",
                                         submit_body("P" + std::to_string(c), runs()[i].score, runs()[i].text));
                    if (r.status == 201) {
                        std::lock_guard<std::mutex> lock(mutex);
                        // An insert that finds the id already there means one entry was
                        // acknowledged twice. The lock is needed because all clients share the
                        // set.
                        EXPECT_TRUE(acknowledged.insert(r.value()["id"].get<std::string>()).second);
                    }
                    // Every attempt counts, refused or dropped ones too, so the wait below ends
                    // even if a server stops answering.
                    ++answered;
                }
            }
        });
    }
    // With 100 runs there are 200 requests in all; the first server is killed after about 50
    // answers, while the clients are still busy.
    while (answered < static_cast<int>(sent / 2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    first.end();
    for (auto& t : clients) {
        t.join();
    }
    // Each run was sent to both servers and only one could take it; a run whose first try died
    // with the first server was taken by the second.
    EXPECT_GE(acknowledged.size(), sent * 3 / 4);
    // Asked of the server that is still up. A page of 100 holds every run sent, as no more than
    // 100 are.
    const reply board = http(second.port(), "GET", "/api/board?limit=100");
    ASSERT_EQ(board.status, 200);
    std::map<std::string, int> on_board;
    std::int64_t last = std::numeric_limits<std::int64_t>::max();
    // Kept in a variable because the loop runs over a reference into it; a temporary would be gone
    // before the first entry is read.
    const json listed = board.value();
    for (const auto& e : listed["entries"]) {
        ++on_board[e["id"].get<std::string>()];
        EXPECT_LE(e["score"].get<std::int64_t>(), last);
        last = e["score"];
    }
    // An id missing from the board reads as 0 and a repeated one as 2 or more, so both fail.
    // Entries nobody acknowledged are let pass: the first server may have stored a run and died
    // before answering.
    for (const std::string& id : acknowledged) {
        EXPECT_EQ(on_board[id], 1) << id;
    }
}

} // namespace
} // namespace wj
