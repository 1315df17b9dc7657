/*
 * Checks runs in child processes that are started ahead and reused. replay takes a free slot,
 * writes the run's length and text to that worker's standard input and turns its one answer line
 * into a verdict; run_worker is the other end, looping over runs. The printf patterns there and
 * the sscanf patterns in replay have to change together. The mutex covers taking and returning a
 * slot, and the busy mark keeps its pipes with one caller in between. A worker without a usable
 * answer is ended and replaced.
 */
#include "server/replay_pool.hpp"

#include "app/run_file.hpp"
#include "app/run_replay.hpp"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace wj::board {

namespace {

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One answer line, at most `most` bytes, waiting at most `ms` in all; empty on a fault.
std::string read_line(int fd, std::size_t most, int ms) {
    std::string line;
    char c = 0;
    while (line.size() < most) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, ms);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return {};
        }
        // One byte at a time, so nothing after the newline is taken and lost to the next call.
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return {};
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
    return {};
}

struct worker {
    pid_t pid = -1;
    int to = -1;   // its standard input
    int from = -1; // its standard output
    bool busy = false;
};

} // namespace

struct replay_pool::state {
    std::string program;
    std::string assets;
    int cpu_seconds = 10;
    mutable std::mutex mutex;
    std::condition_variable freed;
    std::vector<worker> workers;

    // On failure the worker comes back with pid -1 and still fills its slot; the next replay there
    // sends nothing, gets no answer and tries to spawn again.
    worker spawn() {
        int in[2];
        int out[2];
        worker w;
        // Close-on-exec keeps these ends out of the other workers, where an open copy would hide
        // the end of the pipe. The copies that dup2 makes as 0 and 1 stay open in the child.
        if (::pipe2(in, O_CLOEXEC) != 0) {
            return w;
        }
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return w;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string limit = std::to_string(cpu_seconds);
        const char* argv[] = {program.c_str(), "--worker",    "--assets", assets.c_str(),
                              "--cpu-limit",   limit.c_str(), nullptr};
        pid_t pid = -1;
        const int fault =
            posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (fault != 0) {
            ::close(in[1]);
            ::close(out[0]);
            return w;
        }
        w.pid = pid;
        w.to = in[1];
        w.from = out[0];
        return w;
    }

    // Ends a worker and tells how it ended: true when it was its CPU-time limit.
    static bool end(worker& w) {
        bool over_limit = false;
        if (w.pid > 0) {
            ::kill(w.pid, SIGKILL);
            int status = 0;
            while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
            }
            // SIGKILL does not alter the status of a worker that has already ended, so one stopped
            // by its CPU limit still shows SIGXCPU.
            over_limit = WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU;
        }
        if (w.to >= 0) {
            ::close(w.to);
        }
        if (w.from >= 0) {
            ::close(w.from);
        }
        w = worker{};
        return over_limit;
    }
};

replay_pool::replay_pool(std::string program, std::string assets, int workers, int cpu_seconds_per_replay)
    : state_(std::make_unique<state>()) {
    // A worker that dies leaves its pipe closed; writing to it must fail, not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    state_->program = std::move(program);
    state_->assets = std::move(assets);
    state_->cpu_seconds = cpu_seconds_per_replay;
    for (int i = 0; i < workers; ++i) {
        state_->workers.push_back(state_->spawn());
    }
}

replay_pool::~replay_pool() {
    for (worker& w : state_->workers) {
        state::end(w);
    }
}

std::string replay_pool::worker_ids() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    std::string out;
    for (const worker& w : state_->workers) {
        out += (out.empty() ? "" : " ") + std::to_string(w.pid);
    }
    return out;
}

verdict replay_pool::replay(const std::string& run_text) {
    std::size_t slot = 0;
    worker w;
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        // Leaves slot at the first free worker. The lock is held on return, so no other thread can
        // take that slot before it is marked busy.
        state_->freed.wait(lock, [&] {
            for (slot = 0; slot < state_->workers.size(); ++slot) {
                if (!state_->workers[slot].busy) {
                    return true;
                }
            }
            return false;
        });
        state_->workers[slot].busy = true;
        w = state_->workers[slot];
    }
    verdict v;
    // The worker's own limit ends a long replay; this wall-clock bound only catches a worker
    // that stopped answering.
    const int wall_ms = (state_->cpu_seconds * 3 + 5) * 1000;
    std::string answer;
    if (w.pid > 0 && write_all(w.to, std::to_string(run_text.size()) + "\n" + run_text)) {
        answer = read_line(w.from, 256, wall_ms);
    }
    char cause[32] = {};
    long long steps = 0;
    int score = 0;
    bool replace = false;
    // The width 31 leaves room for the closing zero in cause. "reached 420 1799 x" gives score
    // 420, steps 1799 and cause x; an empty answer matches none of the patterns.
    if (std::sscanf(answer.c_str(), "reached %d %lld %31s", &score, &steps, cause) == 3) {
        v = {verdict::kind::reached, score, steps, cause};
    } else if (std::sscanf(answer.c_str(), "no_end %lld", &steps) == 1) {
        v = {verdict::kind::no_end, 0, steps, {}};
    } else if (std::sscanf(answer.c_str(), "press_after_end %lld", &steps) == 1) {
        v = {verdict::kind::press_after_end, 0, steps, {}};
    } else {
        replace = true;
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (replace) {
        worker& dead = state_->workers[slot];
        // end comes before spawn, whose result overwrites the old pid and pipes. A worker that
        // exited by itself, as on a run it cannot parse, counts as failed.
        v.what = state::end(dead) ? verdict::kind::over_limit : verdict::kind::failed;
        dead = state_->spawn();
    }
    state_->workers[slot].busy = false;
    state_->freed.notify_one();
    return v;
}

int run_worker(const std::string& assets, int cpu_seconds_per_replay) {
    run_replayer replayer(assets);
    std::string text;
    while (true) {
        std::size_t size = 0;
        // getchar takes just the newline, so fread starts at the first byte of the text. When the
        // server closes the pipe, the end of input ends the worker here.
        if (std::scanf("%zu", &size) != 1 || std::getchar() != '\n' || size > run_file_limit) {
            return 0;
        }
        text.resize(size);
        if (std::fread(text.data(), 1, size, stdin) != size) {
            return 0;
        }
        // This replay may take the CPU time used so far and its own allowance, no more.
        rusage used{};
        ::getrusage(RUSAGE_SELF, &used);
        // The limit counts the CPU time of the whole process. With 2.6 s of user and 1.3 s of
        // system time this is 2 + 1 + 1 = 4, and an allowance of 10 makes the limit 14 s.
        const rlim_t spent = static_cast<rlim_t>(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1);
        // The hard limit stays infinite, so the next run can raise the soft one. Passing the soft
        // limit raises SIGXCPU, which state::end looks for.
        rlimit limit{spent + static_cast<rlim_t>(cpu_seconds_per_replay), RLIM_INFINITY};
        ::setrlimit(RLIMIT_CPU, &limit);
        run_record r;
        try {
            r = parse_run_file("run", text);
        } catch (const run_file_error&) {
            return 1;
        }
        if (r.rules != replayer.rules()) {
            return 1;
        }
        const run_outcome out = replayer.replay(r);
        // With out.steps at 1800 the step reported is 1799, and a last press at step 1800 counts
        // as after the end while one at 1799 does not. Just the last press is compared, which
        // relies on presses being in order of step.
        if (!out.ended) {
            std::printf("no_end %lld\n", static_cast<long long>(out.steps));
        } else if (!r.presses.empty() && r.presses.back().step >= out.steps) {
            std::printf("press_after_end %lld\n", static_cast<long long>(out.steps - 1));
        } else {
            std::printf("reached %d %lld %s\n", out.score, static_cast<long long>(out.steps - 1), out.cause.c_str());
        }
        // Output to a pipe is fully buffered; without the flush the server would wait for an
        // answer that stays here.
        std::fflush(stdout);
    }
}

} // namespace wj::board
