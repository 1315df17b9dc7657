// The runs of the balance report, each in a worker process of its own: one run, its row sent back
// through a pipe, the pool that keeps every worker busy, and the stop on Ctrl-C.

#include "app/balance/parts.hpp"
#include "app/session.hpp"
#include "engine/core/trace.hpp"
#include "game/run/Global.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wj::balance_parts {

namespace fs = std::filesystem;

volatile std::sig_atomic_t stop_signal = 0;

namespace {

// ---- one run, in a worker process ------------------------------------------------------------

std::string row_text(const balance_run& r) {
    // Tab-separated: entity names hold spaces.
    std::ostringstream s;
    s << r.seed << '\t' << float_text(r.skill) << '\t' << r.score << '\t' << r.coins << '\t' << r.level << '\t';
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f\t%.4f", r.duration, r.seconds_at_end_speed);
    s << buf << '\t' << float_text(r.end_speed) << '\t' << r.cause << '\t' << r.by_id << '\t' << r.by_name << '\t'
      << r.by_tag << '\t' << float_text(r.x) << '\t' << float_text(r.y) << '\n';
    return s.str();
}

balance_run parse_row(const std::string& line) {
    std::vector<std::string> f;
    std::size_t from = 0;
    while (true) {
        const std::size_t tab = line.find('\t', from);
        f.push_back(line.substr(from, tab - from));
        if (tab == std::string::npos) {
            break;
        }
        from = tab + 1;
    }
    if (f.size() != 14) {
        throw std::runtime_error("a worker sent a broken row: " + line);
    }
    balance_run r;
    r.seed = std::stoull(f[0]);
    r.skill = std::stof(f[1]);
    r.score = std::stoi(f[2]);
    r.coins = std::stoi(f[3]);
    r.level = std::stoi(f[4]);
    r.duration = std::stod(f[5]);
    r.seconds_at_end_speed = std::stod(f[6]);
    r.end_speed = std::stof(f[7]);
    r.cause = f[8];
    r.by_id = std::stoull(f[9]);
    r.by_name = f[10];
    r.by_tag = f[11];
    r.x = std::stof(f[12]);
    r.y = std::stof(f[13]);
    return r;
}

// The same run replay_command() names plays: this
// process was forked before any world existed, so the game starts from the state of a fresh
// process.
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
    o.data_dir = (scratch / "data").string();
    o.trace_file = (scratch / "trace.jsonl").string();
    const double limit = base.seconds ? *base.seconds : 600.0;
    fs::remove_all(o.data_dir);
    {
        session s(o);
        bool started = false;
        std::int64_t frames_after_end = -1;
        // Stop a frame after the end, once the death sequence has stored the score.
        while (frames_after_end < 1 && static_cast<double>(s.game().frame_number()) * o.dt < limit) {
            s.frame();
            started = started || s.game().scene_name() == "walljump";
            if (frames_after_end >= 0) {
                ++frames_after_end;
            } else if (started && Global::gameover) {
                frames_after_end = 0;
            }
        }
    }
    std::ifstream in(o.trace_file);
    balance_run r = read_first_run(in, "trace of seed " + std::to_string(j.seed) + " at skill " + float_text(j.skill));
    r.seed = j.seed;
    r.skill = j.skill;
    return r;
}

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// ---- the pool of worker processes ------------------------------------------------------------

struct worker {
    pid_t pid = -1;
    int fd = -1;
    std::size_t job_index = 0;
    std::string out;
};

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
    const int slots = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(o.jobs), jobs.size()));
    std::vector<worker> workers(static_cast<std::size_t>(slots));
    std::vector<balance_run> runs;
    runs.reserve(jobs.size());
    std::size_t next = 0;
    std::size_t finished = 0;
    progress_bar bar(jobs.size());
    std::fflush(nullptr);

    auto start = [&](int slot) {
        worker& w = workers[static_cast<std::size_t>(slot)];
        int fds[2];
        if (::pipe(fds) != 0) {
            throw std::runtime_error(std::string("cannot make a pipe for a worker: ") + std::strerror(errno));
        }
        const std::size_t index = next++;
        const pid_t pid = ::fork();
        if (pid < 0) {
            throw std::runtime_error(std::string("cannot start a worker process: ") + std::strerror(errno));
        }
        if (pid == 0) {
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            ::close(fds[0]);
            for (const worker& other : workers) {
                if (other.fd >= 0) {
                    ::close(other.fd);
                }
            }
            int code = 0;
            try {
                const fs::path scratch = scratch_root / ("slot-" + std::to_string(slot));
                fs::create_directories(scratch);
                write_all(fds[1], row_text(play_one(o, jobs[index], scratch)));
            } catch (const std::exception& e) {
                write_all(fds[1], std::string("error\t") + e.what() + "\n");
                code = 1;
            }
            ::close(fds[1]);
            // No destructors of the parent's state, no flush of its buffers: only this run's work.
            ::_exit(code);
        }
        ::close(fds[1]);
        w.pid = pid;
        w.fd = fds[0];
        w.job_index = index;
        w.out.clear();
    };

    for (int s = 0; s < slots && next < jobs.size(); ++s) {
        start(s);
    }
    std::vector<pollfd> polls;
    while (finished < jobs.size()) {
        if (stop_signal != 0) {
            for (worker& w : workers) {
                if (w.fd >= 0) {
                    ::kill(w.pid, SIGTERM);
                    ::waitpid(w.pid, nullptr, 0);
                    ::close(w.fd);
                    w.fd = -1;
                }
            }
            throw stopped();
        }
        polls.clear();
        for (const worker& w : workers) {
            polls.push_back({w.fd, POLLIN, 0});
        }
        if (::poll(polls.data(), polls.size(), 1000) < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("waiting for the workers failed: ") + std::strerror(errno));
        }
        for (std::size_t s = 0; s < workers.size(); ++s) {
            worker& w = workers[s];
            if (w.fd < 0 || polls[s].revents == 0) {
                continue;
            }
            char buf[4096];
            const ssize_t n = ::read(w.fd, buf, sizeof buf);
            if (n > 0) {
                w.out.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ::close(w.fd);
            w.fd = -1;
            int status = 0;
            ::waitpid(w.pid, &status, 0);
            const job& j = jobs[w.job_index];
            const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            std::string why;
            if (clean && !w.out.empty() && w.out.back() == '\n' && w.out.rfind("error\t", 0) != 0) {
                try {
                    runs.push_back(parse_row(w.out.substr(0, w.out.size() - 1)));
                } catch (const std::exception& e) {
                    why = std::string(e.what()) + "\n";
                }
            } else {
                why = w.out.rfind("error\t", 0) == 0 ? w.out.substr(6) : std::string();
                if (why.empty()) {
                    why = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) + "\n"
                                              : "ended without a result\n";
                }
            }
            if (!why.empty()) {
                ++failures;
                std::fprintf(stderr, "\nwalljump: run with seed %llu at skill %s failed: %s  replay: %s\n",
                             static_cast<unsigned long long>(j.seed), float_text(j.skill).c_str(), why.c_str(),
                             replay_command(std::to_string(j.seed), float_text(j.skill)).c_str());
            }
            ++finished;
            bar.update(finished, finished == jobs.size());
            if (next < jobs.size()) {
                start(static_cast<int>(s));
            }
        }
        // A slot whose worker is done and has nothing left to start keeps fd -1; poll skips it.
    }
    return runs;
}

} // namespace wj::balance_parts
