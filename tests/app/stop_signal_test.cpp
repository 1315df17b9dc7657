// Each way a player's system asks the game to end, in a window (Xvfb will do) and headless: a
// closed terminal, a logout, kill, Ctrl-C and Ctrl-\ right after a new best leave that best on
// disk, and the game ends with the signal's status.

#include "tests/support/game_process.hpp"
#include "tests/support/paths.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using wj::testing::game_process;
using wj::testing::traced_store;

std::optional<int> on_disk(const fs::path& data, const char* key) {
    sqlite3* db = nullptr;
    std::optional<int> out;
    if (sqlite3_open_v2((data / "store.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = ?1", -1, &q, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(q, 1, key, -1, SQLITE_STATIC);
            if (sqlite3_step(q) == SQLITE_ROW) {
                out = sqlite3_column_int(q, 0);
            }
        }
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return out;
}

/// An X server of its own (Xvfb): windows on one display take the focus from each other, and a
/// window that loses it pauses the game.
class own_display {
public:
    own_display() {
        for (int attempt = 0; attempt < 20 && pid_ <= 0; ++attempt) {
            const int n = 300 + (::getpid() * 7 + attempt * 13 + static_cast<int>(std::rand() % 97)) % 600;
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) {
                continue;
            }
            name_ = ":" + std::to_string(n);
            pid_ = ::fork();
            if (pid_ == 0) {
                const int null = ::open("/dev/null", O_RDWR);
                ::dup2(null, 1);
                ::dup2(null, 2);
                ::execlp("Xvfb", "Xvfb", name_.c_str(), "-screen", "0", "640x1024x24", "-nolisten", "tcp",
                         static_cast<char*>(nullptr));
                ::_exit(127);
            }
            const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
            for (int i = 0; i < 100 && !fs::exists(socket); ++i) {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (pid_ > 0 && !fs::exists(socket)) {
                stop();
            }
        }
    }
    ~own_display() { stop(); }
    own_display(const own_display&) = delete;
    own_display& operator=(const own_display&) = delete;

    bool ready() const { return pid_ > 0; }
    const std::string& name() const { return name_; }

private:
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    std::string name_;
    pid_t pid_ = -1;
};

struct stopped_game {
    int signal;
    fs::path data;
    std::unique_ptr<own_display> display;
    std::unique_ptr<game_process> game;
    int best = 0; // the last best the trace shows
};

// Starts one game per signal (at once: in a window each plays in real time), sends each its
// signal as soon as its trace shows a new best, and checks what each left.
void stop_each_after_a_best(bool headless) {
    const char* mode = headless ? "headless" : "window";
    std::vector<stopped_game> games;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        stopped_game g{
            signal, wj::testing::scratch_file("stop", std::string(mode) + "-" + std::to_string(signal)), {}, {}};
        fs::remove_all(g.data);
        fs::create_directories(g.data);
        // Its first run ends at 5 s of play with a best of 8.
        std::vector<std::string> args = {"--scene", "walljump",  "--seed", "8",       "--bot",      "--bot-skill",
                                         "0",       "--seconds", "100000", "--quiet", "--data-dir", g.data.string(),
                                         "--trace", "-"};
        std::vector<std::string> env;
        if (headless) {
            args.insert(args.begin(), "--headless");
        } else {
            g.display = std::make_unique<own_display>();
            if (!g.display->ready()) {
                GTEST_SKIP() << "no X server of its own could be started (Xvfb)";
            }
            env = {"DISPLAY=" + g.display->name(), "SDL_RENDER_DRIVER=software", "SDL_AUDIODRIVER=dummy"};
        }
        g.game = std::make_unique<game_process>(wj::testing::game_binary(), args, (g.data / "stderr.txt").string(),
                                                true, env);
        ASSERT_TRUE(g.game->started());
        games.push_back(std::move(g));
    }
    for (auto& g : games) {
        SCOPED_TRACE(std::string(mode) + ", signal " + std::to_string(g.signal));
        while (auto line = g.game->next_line(30.0)) {
            if (auto best = traced_store(*line, "highscore")) {
                g.best = *best;
                // At once: well within the second after which the store would save by itself.
                g.game->send(g.signal);
                break;
            }
        }
        ASSERT_GT(g.best, 0) << "no best within 30 s";
    }
    for (auto& g : games) {
        SCOPED_TRACE(std::string(mode) + ", signal " + std::to_string(g.signal));
        const auto end = g.game->wait();
        for (const auto& line : end.lines) {
            if (auto best = traced_store(line, "highscore")) {
                g.best = *best;
            }
        }
        EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 128 + g.signal) << "status " << end.status;
        EXPECT_EQ(on_disk(g.data, "highscore"), g.best);
        fs::remove_all(g.data);
    }
}

TEST(StopSignal, EachSignalAfterANewBestLeavesItOnDiskHeadless) {
    stop_each_after_a_best(true);
}

TEST(StopSignal, EachSignalAfterANewBestLeavesItOnDiskInAWindow) {
    stop_each_after_a_best(false);
}

} // namespace
