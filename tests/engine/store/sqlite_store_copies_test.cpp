// The store under the real game: a second copy on the same data directory, kills at any moment
// of play, and the file deleted or replaced while the game runs.

#include "tests/engine/store/store_files.hpp"
#include "tests/support/game_process.hpp"
#include "tests/support/paths.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>

namespace wj::testing {
namespace {

using GameCopies = StoreFile;

/// Starts the game headless on `data_dir`, playing by itself with the bot; its output is dropped.
pid_t start_game(const fs::path& data_dir, int seed, int seconds) {
    const std::string binary = game_binary();
    const std::vector<std::string> args = {binary,       "--headless",         "--scene",   "walljump",
                                           "--seed",     std::to_string(seed), "--seconds", std::to_string(seconds),
                                           "--bot",      "--bot-skill",        "0.5",       "--quiet",
                                           "--data-dir", data_dir.string()};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST_F(GameCopies, SecondCopyOfTheGameCannotLowerTheFirstsBest) {
    // This process is the copy started first: it loaded the store while it was still empty.
    kv_store first(open(), {{"highscore"}});
    EXPECT_EQ(first.get_int("highscore", 0), 0);

    // Meanwhile the other copy plays two minutes and saves its records.
    const int status = wait_for(start_game(dir_, 5, 120));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    const kv_values second = stored_ints(path());
    ASSERT_GT(second.count("highscore") ? second.at("highscore") : 0, 1) << "the other copy set no best";

    // The first copy's run ends at 1, a best as far as it knows, and it saves last.
    first.set_int("last", 1);
    first.set_int("highscore", 1);
    first.save();
    first.flush();

    kv_values expected = second;
    expected["last"] = 1;
    EXPECT_EQ(stored_ints(path()), expected);
}

// Plays on this folder until the first save after a run's end that leaves a best on disk (a new
// best of its own, or any run's end once the folder holds one), then `after` more of play: its
// output is read all the while, so it never waits on a full pipe.
void play_past_a_saved_best(const fs::path& data_dir, int seed, bool holds_a_best, std::chrono::milliseconds after) {
    const std::string err = data_dir.string() + "-stderr.txt";
    game_process game(game_binary(),
                      {"--headless", "--scene", "walljump", "--seed", std::to_string(seed), "--seconds", "100000",
                       "--bot", "--bot-skill", "0.5", "--data-dir", data_dir.string(), "--trace", "-"},
                      err);
    ASSERT_TRUE(game.started());
    bool ended_with_a_best = false;
    std::optional<std::string> line;
    while ((line = game.next_line(60.0))) {
        ended_with_a_best = ended_with_a_best || traced_store(*line, "highscore").value_or(0) > 0 ||
                            (holds_a_best && traced_store(*line, "last").has_value());
        if (ended_with_a_best && line->find("\"event\":\"save\"") != std::string::npos) {
            break;
        }
    }
    ASSERT_TRUE(ended_with_a_best) << "no run's end left a best";
    const auto kill_at = std::chrono::steady_clock::now() + after;
    for (auto now = kill_at - after; now < kill_at; now = std::chrono::steady_clock::now()) {
        game.next_line(std::chrono::duration<double>(kill_at - now).count());
    }
    game.send(SIGKILL);
    game.wait();
    fs::remove(err);
}

TEST_F(GameCopies, KilledAtAnyMomentTheStoreStaysWholeAndTheBestNeverFalls) {
    int best = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Kill at a different moment of play each round: in the first rounds from the start (in
        // start-up, in the first run), in the later ones from the first save that holds a best
        // (mid-run, mid-save: the writer may still hold it), however long the game takes to get
        // there; the last of them long after, when the disk has surely taken it.
        if (round < 6) {
            const pid_t game = start_game(dir_, round, 100000);
            std::this_thread::sleep_for(std::chrono::milliseconds(5 + 29 * round));
            ::kill(game, SIGKILL);
            wait_for(game);
        } else {
            play_past_a_saved_best(dir_, round, best > 0,
                                   std::chrono::milliseconds(round == 6 ? 0 : 20 << (round - 6)));
        }

        if (!fs::exists(path())) {
            continue;
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &q, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "ok");
        sqlite3_finalize(q);
        sqlite3_close(db);

        lines_.clear();
        const kv_loaded loaded = open()->load();
        EXPECT_EQ(loaded.access, kv_access::writable);
        EXPECT_TRUE(lines_.empty()) << lines_.front();
        const int now = loaded.values.count("highscore") ? loaded.values.at("highscore") : 0;
        EXPECT_GE(now, best);
        best = now;
    }
    EXPECT_GT(best, 0) << "no kill came after a save";
}

/// Plays the seed whose first run ends at 5 s with a best of 8, ten seconds, on this folder.
int play_to_a_best_of_8(const fs::path& data_dir, const std::string& err) {
    game_process game(game_binary(),
                      {"--headless", "--scene", "walljump", "--seed", "8", "--bot", "--bot-skill", "0", "--seconds",
                       "10", "--data-dir", data_dir.string()},
                      err, false);
    return game.wait().status;
}

// A best the game cannot read stays as it is on disk, whatever the session scores.
TEST_F(GameCopies, BestThatIsNotA32BitIntegerIsNeverLowered) {
    for (const char* best : {"500.5", "1099511627776"}) {
        SCOPED_TRACE(best);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        make_store({{"coins", 3}});
        run_sql(path(), std::string("INSERT INTO kv(key, value) VALUES('highscore', ") + best + ")");
        const std::string row = rows(path()).at("highscore");
        const std::string err = dir_.string() + "-stderr.txt";
        EXPECT_EQ(play_to_a_best_of_8(dir_, err), 0);
        EXPECT_EQ(rows(path()).at("highscore"), row);
        // "hints": the first ring scored taught the leap.
        EXPECT_EQ(stored_ints(path()), (kv_values{{"coins", 3}, {"hints", 1}, {"last", 8}}));
        fs::remove(err);
    }
}

// A store that is a link to a records file elsewhere is never opened: that file stays byte for
// byte as it was, and nothing else is made beside it.
TEST_F(GameCopies, StoreThatIsALinkIsNotFollowed) {
    const fs::path elsewhere = dir_.string() + "-elsewhere";
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    const std::string theirs = (elsewhere / "theirs.sqlite").string();
    {
        auto b = open_sqlite_store(theirs, {});
        b->load();
        b->save({{"highscore", 3}}, {});
    }
    const std::string before = read_file(theirs);
    fs::create_symlink(theirs, path());
    const std::string err = dir_.string() + "-stderr.txt";
    EXPECT_EQ(play_to_a_best_of_8(dir_, err), 0);
    EXPECT_TRUE(read_file(theirs) == before);
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
    EXPECT_NE(read_file(err).find(path() + " is a symbolic link"), std::string::npos) << read_file(err);
    fs::remove(err);
    fs::remove_all(elsewhere);
}

TEST_F(GameCopies, StoreDeletedOrReplacedMidSessionKeepsEveryRecord) {
    struct change {
        const char* name;
        void (*apply)(GameCopies& f);
        const char* said;
    };
    const change cases[] = {
        {"deleted", [](GameCopies& f) { fs::remove(f.path()); }, "was deleted"},
        {"replaced by another records file",
         [](GameCopies& f) {
             const std::string other = (f.dir_ / "restored.sqlite").string();
             auto b = open_sqlite_store(other, {});
             b->load();
             b->save({{"highscore", 99}, {"last", 7}, {"coins", 3}}, {});
             fs::rename(other, f.path());
         },
         "was replaced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const std::string err = (dir_.parent_path() / (dir_.filename().string() + "-stderr.txt")).string();
        // Its first run ends at 5 s of play with a best of 8; a later one beats it.
        game_process game(game_binary(),
                          {"--headless", "--scene", "walljump", "--seed", "8", "--bot", "--bot-skill", "0", "--seconds",
                           "100000", "--data-dir", dir_.string(), "--trace", "-"},
                          err);
        ASSERT_TRUE(game.started());
        int best = 0;
        int last = 0;
        auto follow = [&](const std::string& line) {
            best = traced_store(line, "highscore").value_or(best);
            last = traced_store(line, "last").value_or(last);
        };
        // The first save that holds a best (an earlier one may hold only the leap's hint): the
        // game's pipe is read on meanwhile, so it never waits on a full pipe while the test waits.
        std::optional<std::string> line;
        while ((line = game.next_line(30.0))) {
            follow(*line);
            if (best > 0 && line->find("\"event\":\"save\"") != std::string::npos) {
                break;
            }
        }
        ASSERT_GT(best, 0);
        // The first save on disk, then the file goes or another takes its place.
        // One read is looked at, so a save landing between two reads cannot be missed; the wait is
        // as long as the game's own lines are waited for, since a loaded machine writes late.
        std::optional<int> on_disk;
        for (int i = 0; i < 3000 && !on_disk; ++i) {
            const kv_values now = stored_ints(path());
            if (const auto it = now.find("highscore"); it != now.end()) {
                on_disk = it->second;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        ASSERT_EQ(on_disk, best) << "the first best never reached the disk";
        c.apply(*this);
        const int first_best = best;
        while ((line = game.next_line(30.0)) && best == first_best) {
            follow(*line);
        }
        ASSERT_GT(best, first_best) << "no second best";
        game.send(SIGTERM);
        for (const auto& rest : game.wait().lines) {
            follow(rest);
        }

        // "hints": the first ring scored taught the leap.
        kv_values expected{{"highscore", best}, {"hints", 1}, {"last", last}};
        if (std::string(c.name) != "deleted") {
            expected = {{"highscore", std::max(best, 99)}, {"hints", 1}, {"last", last}, {"coins", 3}};
        }
        EXPECT_EQ(stored_ints(path()), expected);
        const std::string said = read_file(err);
        EXPECT_NE(said.find(path() + " " + c.said), std::string::npos) << said;
        fs::remove(err);
    }
}

} // namespace
} // namespace wj::testing
