// The runs of the balance report, each a world of its own on one of a pool of threads: one run,
// the pool that keeps every thread busy, and the stop on Ctrl-C.

#include "app/balance/parts.hpp"
#include "app/session.hpp"
#include "engine/core/trace.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>

#include <unistd.h>

namespace wj::balance_parts {

namespace fs = std::filesystem;

std::atomic<int> stop_signal{0};

namespace {

// ---- one run, on a thread of the pool ---------------------------------------------------------

// One run, played as its replay command plays it: from the menu, the bot pressing PLAY, until a
// frame after the end. Its world starts with fresh state, as the game does in a process of its
// own; a stop asked for ends it between two frames.
balance_run play_one(const options& base, const job& j, const fs::path& scratch) {
    options o;
    o.headless = true;
    o.quiet = true;
    o.scene = "MainMenu";
    o.seed = j.seed;
    o.seed_given = true;
    o.bot = true;
    o.bot_skill = j.skill;
    o.dt = base.dt;
    o.assets_dir = base.assets_dir;
    o.settings_file = base.settings_file;
    o.sets = *j.changes;
    o.one_run = true;
    o.seconds = run_cap(base);
    o.data_dir = (scratch / "data").string();
    o.trace_file = (scratch / "trace.jsonl").string();
    fs::remove_all(o.data_dir);
    {
        session s(o);
        while (!s.finished()) {
            if (stop_signal != 0) {
                throw stopped();
            }
            s.frame();
        }
    }
    std::ifstream in(o.trace_file);
    balance_run r = read_first_run(in, "trace of seed " + std::to_string(j.seed) + " at skill " + float_text(j.skill));
    r.seed = j.seed;
    r.skill = j.skill;
    r.variant = j.variant;
    return r;
}

// ---- the pool of threads -----------------------------------------------------------------------

class progress_bar {
public:
    explicit progress_bar(std::size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) != 0) {}
    void update(std::size_t done, bool force = false) {
        if (!shown_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - last_ < std::chrono::milliseconds(100)) {
            return;
        }
        last_ = now;
        constexpr int width = 40;
        const int filled = total_ ? static_cast<int>(width * done / total_) : width;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '.');
        const double seconds = std::chrono::duration<double>(now - began_).count();
        std::fprintf(stderr, "\r[%s] %zu/%zu runs  %.1f s", bar.c_str(), done, total_, seconds);
        if (done == total_) {
            std::fputc('\n', stderr);
        }
        std::fflush(stderr);
    }

private:
    std::size_t total_;
    bool shown_;
    std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};
extern "C" void note_stop(int signal) {
    stop_signal = signal;
}

} // namespace

stop_on_signal::stop_on_signal() {
    struct sigaction sa {};
    sa.sa_handler = note_stop;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &old_int);
    ::sigaction(SIGTERM, &sa, &old_term);
}

stop_on_signal::~stop_on_signal() {
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGTERM, &old_term, nullptr);
}

// Plays every job; a run that fails is reported on stderr with the command that replays it.
std::vector<balance_run> play_all(const options& o, const std::vector<job>& jobs, const fs::path& scratch_root,
                                  int& failures) {
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(std::max(o.jobs, 1)), jobs.size());
    // One slot a job, written by the thread that played it; read once every thread has ended.
    std::vector<std::optional<balance_run>> played(jobs.size());
    std::vector<std::string> faults(jobs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::fflush(nullptr);

    auto work = [&](std::size_t slot) {
        const fs::path scratch = scratch_root / ("slot-" + std::to_string(slot));
        for (std::size_t i = next++; i < jobs.size() && stop_signal == 0; i = next++) {
            try {
                fs::create_directories(scratch);
                played[i] = play_one(o, jobs[i], scratch);
            } catch (const stopped&) {
                return;
            } catch (const std::exception& e) {
                faults[i] = std::string(e.what()) + "\n";
            }
            ++finished;
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        pool.emplace_back(work, t);
    }
    progress_bar bar(jobs.size());
    while (finished < jobs.size() && stop_signal == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bar.update(finished);
    }
    for (auto& t : pool) {
        t.join();
    }
    if (stop_signal != 0) {
        throw stopped();
    }
    bar.update(finished, true);

    std::vector<balance_run> runs;
    runs.reserve(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (played[i]) {
            runs.push_back(std::move(*played[i]));
            continue;
        }
        ++failures;
        std::fprintf(stderr, "\nwalljump: run with seed %llu at skill %s failed: %s  replay: %s\n",
                     static_cast<unsigned long long>(jobs[i].seed), float_text(jobs[i].skill).c_str(),
                     faults[i].c_str(), replay_command(o, jobs[i]).c_str());
    }
    return runs;
}

} // namespace wj::balance_parts
