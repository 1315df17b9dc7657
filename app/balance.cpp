/*
 * Plays a batch of bot runs, each in its own forked process, and turns the results into a CSV
 * file, gnuplot charts and an HTML page. run_balance pairs every skill with the same row of seeds
 * and hands the pairs to play_all, which keeps a fixed number of worker slots busy. A worker plays
 * one session, reads its trace back into a balance_run and sends that through a pipe as one
 * tab-separated line, which the parent parses. The CSV is written first, then the chart data, the
 * pictures and the page that shows them. A signal handler only sets stop_signal; the pool's loop
 * acts on it.
 */
#include "app/balance.hpp"

#include "app/session.hpp"
#include "engine/core/trace.hpp"
#include "game/run/Global.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wj {

namespace fs = std::filesystem;

// ---- reading a run back from its trace ------------------------------------------------------

balance_run read_first_run(std::istream& trace, const std::string& where) {
    // Works as a small state machine over the lines: started is set by the first play scene, ended
    // by the first run_end after it, and score_stored by the score written after that. The
    // before_end copies stop following the speed once the run has ended.
    balance_run r;
    std::string text;
    std::int64_t line_no = 0;
    bool started = false;
    double start_time = 0.0;
    bool ended = false;
    std::int64_t end_frame = -1;
    bool score_stored = false;
    float speed = 0.0f;
    float speed_before_end = 0.0f;
    double speed_since = 0.0;
    double speed_since_before_end = 0.0;
    double last_time = 0.0;
    // Builds the exception and leaves the throwing to the caller. It reads line_no by reference,
    // so the message names the line being read at that moment.
    auto bad = [&](const std::string& what) {
        return std::runtime_error(where + ": line " + std::to_string(line_no) + ": " + what);
    };
    while (std::getline(trace, text)) {
        // Counted before any line is skipped, so errors give the true line number in the trace.
        // The search below matches the exact spelling with no space after the colon; a line spaced
        // otherwise would count as unwanted.
        ++line_no;
        // Only four events matter here; the others are passed over unparsed.
        const bool wanted = text.find("\"event\":\"state\"") != std::string::npos ||
                            text.find("\"event\":\"scene\"") != std::string::npos ||
                            text.find("\"event\":\"run_end\"") != std::string::npos ||
                            text.find("\"event\":\"store\"") != std::string::npos;
        if (!wanted) {
            continue;
        }
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(text);
        } catch (const nlohmann::json::exception& e) {
            throw bad(std::string("not a trace line: ") + e.what());
        }
        if (!j.is_object() || !j.contains("frame") || !j.contains("time") || !j.contains("event")) {
            throw bad("a trace line wants frame, time and event");
        }
        const std::int64_t frame = j["frame"].get<std::int64_t>();
        const double time = j["time"].get<double>();
        // Lines of the end's own frame are still read, because the stored score follows run_end
        // there. The first wanted line of a later frame closes the run, so a second run in the
        // same trace can't change the result.
        if (ended && frame > end_frame) {
            break;
        }
        // The time of the latest wanted line; it stands for the end of the run when no run_end
        // ever comes.
        last_time = time;
        const std::string event = j["event"].get<std::string>();
        // The at() calls below throw when a field is absent, and get() when it has the wrong type;
        // both are turned into an error that names the line and the event.
        try {
            if (event == "state") {
                const float now = j.at("speed").get<float>();
                // Only a change of speed moves speed_since, so repeated state lines at one speed
                // keep the time at which that speed began.
                if (now != speed) {
                    speed = now;
                    speed_since = time;
                }
                // Frozen from run_end on, since a state line later in the end's frame may already
                // show the stopped course.
                if (!ended) {
                    speed_before_end = speed;
                    speed_since_before_end = speed_since;
                }
                r.coins = j.at("stars").get<int>();
                r.level = j.at("level").get<int>();
                // The live score serves until the stored one is known; after that a state line
                // must not overwrite it.
                if (!score_stored) {
                    r.score = j.at("Score").get<int>();
                }
            } else if (event == "scene") {
                // Only the first entry into the play scene sets the start time. The menu before it
                // is left out of the duration, and a later entry doesn't move the start.
                if (!started && j.at("name").get<std::string>() == "walljump") {
                    started = true;
                    start_time = time;
                }
            } else if (event == "run_end" && started && !ended) {
                // A run_end before the play scene or after the first end is ignored by the
                // condition above, so cause, entity and position belong to one and the same end.
                ended = true;
                end_frame = frame;
                r.duration = time - start_time;
                r.cause = j.at("cause").get<std::string>();
                r.by_id = j.at("id").get<std::uint64_t>();
                r.by_name = j.at("name").get<std::string>();
                r.by_tag = j.at("tag").get<std::string>();
                r.x = j.at("x").get<float>();
                r.y = j.at("y").get<float>();
            } else if (event == "store" && ended && !score_stored && j.at("key").get<std::string>() == "last") {
                // The score the game records for the run, taken when it ended.
                r.score = j.at("value").get<int>();
                score_stored = true;
            }
        } catch (const nlohmann::json::exception& e) {
            throw bad("a \"" + event + "\" line is missing a field: " + e.what());
        }
    }
    if (!started) {
        throw std::runtime_error(where + ": the play scene never started (no press on PLAY?)");
    }
    if (!ended) {
        // Still playing when the time ran out.
        r.cause = "time_up";
        // Both times are measured to the last wanted line. The entity and position fields keep
        // their defaults, since nothing ended the run.
        r.duration = last_time - start_time;
        r.end_speed = speed;
        r.seconds_at_end_speed = last_time - speed_since;
        return r;
    }
    // The end stops the course in its own frame; the speed it ended at is the one before.
    r.end_speed = speed_before_end;
    // start_time plus duration is the moment of the end. With a start at 2 s, an end at 32 s and
    // the last change of speed at 20 s, the duration is 30 and the time at the end speed is 12.
    r.seconds_at_end_speed = start_time + r.duration - speed_since_before_end;
    return r;
}

namespace {

// ---- one run, in a worker process ------------------------------------------------------------

constexpr const char* cause_names[] = {"border", "wrong_way", "missed_ring", "other_collider", "time_up"};
// Must equal the length of cause_names: it sizes the counters and bounds the loops over both the
// names and their colours.
constexpr int cause_count = 5;

// The field order is a contract with parse_row, which reads the same 14 fields by position; a
// field added here must be added there, with its count. The closing newline tells the parent that
// the row arrived whole.
std::string row_text(const balance_run& r) {
    // Tab-separated: entity names hold spaces.
    std::ostringstream s;
    s << r.seed << '\t' << float_text(r.skill) << '\t' << r.score << '\t' << r.coins << '\t' << r.level << '\t';
    // Times cross the pipe with four decimals, so the parent works with values rounded to 0.0001
    // s.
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
        // For the last field tab is npos, and tab - from is then a huge count, which substr cuts
        // to the end of the line.
        f.push_back(line.substr(from, tab - from));
        if (tab == std::string::npos) {
            break;
        }
        from = tab + 1;
    }
    // Checked before any indexing below. A tab inside an entity name or tag would give more than
    // 14 fields and be refused here too.
    if (f.size() != 14) {
        throw std::runtime_error("a worker sent a broken row: " + line);
    }
    balance_run r;
    // The number conversions throw on text that isn't a number or is out of range; play_all
    // catches that and counts the run as failed.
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

// One run to play. The seed and skill are all that differs between runs, so they are also what the
// replay command on a failure prints.
struct job {
    std::uint64_t seed;
    float skill;
};

// The same run `walljump --headless --scene MainMenu --seed S --bot --bot-skill K` plays: this
// process was forked before any world existed, so the game starts from the state of a fresh
// process.
balance_run play_one(const options& base, const job& j, const fs::path& scratch) {
    // Starts from default options and copies over only the step, the assets and the settings from
    // the batch, so its other options don't reach the run.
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
    // Counted in game time, frames times dt, not in wall time, so the cut-off doesn't depend on
    // how fast the machine is.
    const double limit = base.seconds ? *base.seconds : 600.0;
    // The slot's folder is used again by the next job; without this the run would find what the
    // previous one stored.
    fs::remove_all(o.data_dir);
    {
        // The braces end the session before its trace file is opened for reading below.
        session s(o);
        bool started = false;
        // Stays at -1 while the run goes on, becomes 0 in the frame where the end is seen and 1
        // after one more frame, which stops the loop.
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

// write may take only part of the text, so it goes on from where the last call stopped. On an
// error it gives up without a word: the parent then finds a row with no newline at its end and
// reports the run as failed.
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
    // An fd of -1 marks an idle slot; play_all tests that, not the pid, to tell whether a worker
    // is running.
    pid_t pid = -1;
    int fd = -1;
    // Index into the jobs list, kept so that a failure can be reported with its seed and skill.
    std::size_t job_index = 0;
    // What the pipe has delivered so far. It is judged only at end of file, because a row may come
    // in pieces.
    std::string out;
};

class progress_bar {
public:
    // Draws only when stderr is a terminal; in a log file the carriage returns would leave one
    // long line.
    explicit progress_bar(std::size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) != 0) {}
    void update(std::size_t done, bool force = false) {
        if (!shown_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // Redraws at most ten times a second. The last update is forced, or the full bar and its
        // newline could be dropped by this limit.
        if (!force && now - last_ < std::chrono::milliseconds(100)) {
            return;
        }
        last_ = now;
        constexpr int width = 40;
        // Integer arithmetic rounding down: 25 of 200 runs give 40 * 25 / 200 = 5 marks. A total
        // of zero shows a full bar instead of dividing by zero.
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

// Ctrl-C or a termination: the parent stops its workers and removes the scratch folder.
volatile std::sig_atomic_t stop_signal = 0;
// Stores the number and nothing else, because little more is allowed inside a signal handler.
// Stopping the workers and cleaning up happen in normal code.
extern "C" void note_stop(int signal) {
    stop_signal = signal;
}

// Holds the handlers for the lifetime of the object and puts the previous ones back on every way
// out, exceptions included.
struct stop_on_signal {
    struct sigaction old_int {};
    struct sigaction old_term {};
    stop_on_signal() {
        struct sigaction sa {};
        // sa_flags stays zero, so system calls aren't restarted after a signal; they fail with
        // EINTR, which the loop in play_all expects.
        sa.sa_handler = note_stop;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, &old_int);
        ::sigaction(SIGTERM, &sa, &old_term);
    }
    ~stop_on_signal() {
        ::sigaction(SIGINT, &old_int, nullptr);
        ::sigaction(SIGTERM, &old_term, nullptr);
    }
    // A copy would restore the old handlers when it is destroyed, while the first object still
    // relies on its own.
    stop_on_signal(const stop_on_signal&) = delete;
    stop_on_signal& operator=(const stop_on_signal&) = delete;
};

// A type of its own, so run_balance can tell a stop by signal from a real error and answer with an
// exit code instead of passing the exception on.
struct stopped : std::runtime_error {
    stopped() : std::runtime_error("stopped before the runs were done; no report written") {}
};

// Plays every job; a run that fails is reported on stderr with the command that replays it.
std::vector<balance_run> play_all(const options& o, const std::vector<job>& jobs, const fs::path& scratch_root,
                                  int& failures) {
    // Never more slots than jobs. o.jobs must be positive by now, which run_balance sees to. With
    // no jobs there are no slots, the loops below don't run and an empty list is returned.
    const int slots = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(o.jobs), jobs.size()));
    std::vector<worker> workers(static_cast<std::size_t>(slots));
    std::vector<balance_run> runs;
    runs.reserve(jobs.size());
    std::size_t next = 0;
    std::size_t finished = 0;
    progress_bar bar(jobs.size());
    // fork copies unwritten stdio buffers into the child; emptied here, they can't come out a
    // second time from a worker that flushes.
    std::fflush(nullptr);

    // Forks a worker for the next job and ties it to the slot. The slot must be idle, since its
    // pid, pipe and collected text are overwritten.
    auto start = [&](int slot) {
        worker& w = workers[static_cast<std::size_t>(slot)];
        int fds[2];
        if (::pipe(fds) != 0) {
            throw std::runtime_error(std::string("cannot make a pipe for a worker: ") + std::strerror(errno));
        }
        // Taken before the fork, so parent and child agree on the job while only the parent's
        // counter matters from then on.
        const std::size_t index = next++;
        const pid_t pid = ::fork();
        if (pid < 0) {
            throw std::runtime_error(std::string("cannot start a worker process: ") + std::strerror(errno));
        }
        if (pid == 0) {
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            ::close(fds[0]);
            // The child inherits the parent's read ends of the other workers' pipes. It closes
            // them so that the parent alone holds them.
            for (const worker& other : workers) {
                if (other.fd >= 0) {
                    ::close(other.fd);
                }
            }
            int code = 0;
            try {
                // The folder belongs to the slot, not the job: two workers running at once never
                // share one, and no more folders are made than there are slots.
                const fs::path scratch = scratch_root / ("slot-" + std::to_string(slot));
                fs::create_directories(scratch);
                write_all(fds[1], row_text(play_one(o, jobs[index], scratch)));
            } catch (const std::exception& e) {
                // A row starts with the seed's digits, so the word error followed by a tab can't
                // be mistaken for one. The exit code says the same a second time.
                write_all(fds[1], std::string("error\t") + e.what() + "\n");
                code = 1;
            }
            ::close(fds[1]);
            // No destructors of the parent's state, no flush of its buffers: only this run's work.
            ::_exit(code);
        }
        ::close(fds[1]);
        // The write end was closed just above. If the parent kept it, reading would never meet end
        // of file, and workers forked later would inherit it as well.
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
        // Looked at on each pass. The poll below waits at most a second, so a signal that lands
        // between this test and the poll is still noticed soon after.
        if (stop_signal != 0) {
            // Each worker is waited for as well as signalled, so that none is still writing to the
            // scratch folder when run_balance removes it.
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
            // Idle slots get an entry too, which keeps polls[s] in step with workers[s].
            polls.push_back({w.fd, POLLIN, 0});
        }
        // EINTR isn't a failure here: a stop signal wakes the wait this way, and the next pass
        // reads stop_signal.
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
            // One read per pass for each worker. Anything beyond the buffer waits for the next
            // poll, and the worker is finished only when read returns zero or fails.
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
            // A result counts only if the worker exited with 0 and its text ends in a newline and
            // isn't an error message. A worker that died halfway through its row fails this test.
            if (clean && !w.out.empty() && w.out.back() == '\n' && w.out.rfind("error\t", 0) != 0) {
                try {
                    runs.push_back(parse_row(w.out.substr(0, w.out.size() - 1)));
                } catch (const std::exception& e) {
                    why = std::string(e.what()) + "\n";
                }
            } else {
                // Six characters are the word error and its tab; the rest is the exception's
                // message. If there is none, the exit status supplies the reason.
                why = w.out.rfind("error\t", 0) == 0 ? w.out.substr(6) : std::string();
                if (why.empty()) {
                    why = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) + "\n"
                                              : "ended without a result\n";
                }
            }
            // Every path that added no run has left a reason in why, so this one test finds them
            // all.
            if (!why.empty()) {
                ++failures;
                std::fprintf(stderr,
                             "\nwalljump: run with seed %llu at skill %s failed: %s  replay: walljump "
                             "--headless --scene MainMenu --seed %llu --bot --bot-skill %s --trace -\n",
                             static_cast<unsigned long long>(j.seed), float_text(j.skill).c_str(), why.c_str(),
                             static_cast<unsigned long long>(j.seed), float_text(j.skill).c_str());
            }
            // Failed runs count as finished too; otherwise the loop would wait forever for a total
            // it can't reach.
            ++finished;
            bar.update(finished, finished == jobs.size());
            if (next < jobs.size()) {
                // The old worker has been waited for by now, so its slot and scratch folder are
                // free for the next job.
                start(static_cast<int>(s));
            }
        }
        // A slot whose worker is done and has nothing left to start keeps fd -1; poll skips it.
    }
    return runs;
}

// ---- figures ---------------------------------------------------------------------------------

// Nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double p) {
    // The caller sorts first; an empty list gives 0.
    if (sorted.empty()) {
        return 0.0;
    }
    // For 10 values p25 has the rank ceil(2.5) = 3, so index 2, and p100 has rank 10, index 9, the
    // largest. The result is one of the values, never a blend of two. The limits below keep p = 0
    // and rounding inside the list.
    const double rank = std::ceil(p / 100.0 * static_cast<double>(sorted.size()));
    const std::size_t i = static_cast<std::size_t>(std::max(rank, 1.0)) - 1;
    return sorted[std::min(i, sorted.size() - 1)];
}

// The position is shared by the names, the colours and the columns of causes.dat. An unknown cause
// gives -1 and is counted nowhere, so the shares on the page may then add up to less than 100 %.
int cause_index(const std::string& cause) {
    for (int i = 0; i < cause_count; ++i) {
        if (cause == cause_names[i]) {
            return i;
        }
    }
    return -1;
}

// Quotes a field only when it holds a comma, a quote or a newline, and doubles the quotes inside:
// a "b" becomes "a ""b""".
std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) {
        return s;
    }
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    return out + "\"";
}

// Used for the command line on the page, where an argument holding < or & would otherwise be read
// as markup.
std::string html_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Text beyond 63 characters is cut off by snprintf, not written past the buffer.
std::string fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

// One colour per skill, in order; the causes have their own.
constexpr const char* skill_colours[] = {"#d62728", "#1f77b4", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b"};
// In the order of cause_names, one for each.
constexpr const char* cause_colours[] = {"#d62728", "#1f77b4", "#2ca02c", "#ff7f0e", "#7f7f7f"};

// Starts again from the first colour after the last: with six colours, the seventh skill looks
// like the first.
const char* skill_colour(std::size_t i) {
    return skill_colours[i % std::size(skill_colours)];
}

// Points at runs owned by run_balance. That vector must not be sorted, grown or destroyed while
// these groups are in use.
struct per_skill {
    float skill;
    std::vector<const balance_run*> runs;
};

std::ofstream open_out(const fs::path& p) {
    std::ofstream out(p);
    if (!out) {
        throw std::runtime_error(p.string() + ": cannot be written");
    }
    return out;
}

// Goes through all runs, in the order run_balance sorted them. The header and the row below must
// keep the same column order.
void write_csv(const fs::path& dir, const std::vector<balance_run>& runs) {
    auto out = open_out(dir / "runs.csv");
    out << "seed,skill,score,coins,level,duration,end_speed,seconds_at_end_speed,cause,entity_id,entity_name,"
           "entity_tag,x,y\n";
    for (const balance_run& r : runs) {
        out << r.seed << ',' << float_text(r.skill) << ',' << r.score << ',' << r.coins << ',' << r.level << ','
            << fixed(r.duration, 4) << ',' << float_text(r.end_speed) << ',' << fixed(r.seconds_at_end_speed, 4) << ','
            << r.cause << ',' << r.by_id << ',' << csv_field(r.by_name) << ',' << csv_field(r.by_tag) << ','
            << float_text(r.x) << ',' << float_text(r.y) << '\n';
    }
}

// The data files and the gnuplot script that draws the five charts from them.
void write_chart_data(const fs::path& dir, const std::vector<per_skill>& skills) {
    // Score distribution: the share of each skill's runs in each score bin.
    int max_score = 0;
    double max_duration = 0.0;
    for (const per_skill& s : skills) {
        for (const balance_run* r : s.runs) {
            max_score = std::max(max_score, r->score);
            max_duration = std::max(max_duration, r->duration);
        }
    }
    // Rounds up to keep the bins to about forty. A best score of 1000 gives (1000 + 39) / 40 = 25
    // and rows from 0 to 40; a best score of 10 gives a width of 1. The lower limit of 1 prevents
    // a division by zero when every score is 0.
    const int bin = std::max(1, (max_score + 39) / 40);
    {
        auto out = open_out(dir / "scores.dat");
        out << "# score bin start, then the share of runs per skill\n";
        // The end is included because the best score falls into the bin max_score / bin itself.
        for (int b = 0; b <= max_score / bin; ++b) {
            out << b * bin;
            for (const per_skill& s : skills) {
                const auto n = std::count_if(s.runs.begin(), s.runs.end(),
                                             [&](const balance_run* r) { return r->score / bin == b; });
                out << ' ' << static_cast<double>(n) / static_cast<double>(std::max<std::size_t>(s.runs.size(), 1));
            }
            out << '\n';
        }
    }
    // Survival: the share of runs still going after t seconds.
    {
        auto out = open_out(dir / "survival.dat");
        out << "# seconds, then the share of runs still alive per skill\n";
        // About 200 points, but never finer than 0.1 s: a longest run of 60 s gives steps of 0.3
        // s.
        const double step = std::max(0.1, max_duration / 200.0);
        // Goes up to one step past the longest run, so that every curve comes down to zero.
        for (double t = 0.0; t <= max_duration + step; t += step) {
            out << fixed(t, 3);
            for (const per_skill& s : skills) {
                const auto n =
                    std::count_if(s.runs.begin(), s.runs.end(), [&](const balance_run* r) { return r->duration > t; });
                out << ' ' << static_cast<double>(n) / static_cast<double>(std::max<std::size_t>(s.runs.size(), 1));
            }
            out << '\n';
        }
    }
    // Level reached: the share of runs that ended at each level.
    {
        auto out = open_out(dir / "levels.dat");
        out << "# level, then the share of runs ending at it per skill\n";
        // Levels above 4 are counted at 4, here and in the causes below, so the last row means 4
        // or more.
        for (int level = 0; level <= 4; ++level) {
            out << level;
            for (const per_skill& s : skills) {
                const auto n = std::count_if(s.runs.begin(), s.runs.end(),
                                             [&](const balance_run* r) { return std::min(r->level, 4) == level; });
                out << ' ' << static_cast<double>(n) / static_cast<double>(std::max<std::size_t>(s.runs.size(), 1));
            }
            out << '\n';
        }
    }
    // Causes per level: counts of each cause among the runs that ended at each level.
    {
        auto out = open_out(dir / "causes.dat");
        out << "# label";
        for (const char* c : cause_names) {
            out << ' ' << c;
        }
        out << '\n';
        for (const per_skill& s : skills) {
            for (int level = 0; level <= 4; ++level) {
                int counts[cause_count] = {};
                int total = 0;
                for (const balance_run* r : s.runs) {
                    const int c = cause_index(r->cause);
                    if (std::min(r->level, 4) == level && c >= 0) {
                        ++counts[c];
                        ++total;
                    }
                }
                // A level at which no run of this skill ended gets no row, and so no empty bar in
                // the chart.
                if (total == 0) {
                    continue;
                }
                // Quoted because the label holds spaces; gnuplot then reads it as a single column.
                // The skill is named only where there are several to tell apart.
                out << '"';
                if (skills.size() > 1) {
                    out << "skill " << float_text(s.skill) << " ";
                }
                out << "level " << level << '"';
                for (int c : counts) {
                    out << ' ' << c;
                }
                out << '\n';
            }
        }
    }
    // Survival at each speed: how long runs lasted at the speed they ended at. Whiskers p10 to
    // p90, box p25 to p75, a line at the median.
    std::vector<float> speeds;
    // Collects each end speed once, over all skills, so that a speed has the same place on the
    // axis for each of them. Comparing floats exactly works here because the list holds copies of
    // the runs' own values.
    for (const per_skill& s : skills) {
        for (const balance_run* r : s.runs) {
            if (std::find(speeds.begin(), speeds.end(), r->end_speed) == speeds.end()) {
                speeds.push_back(r->end_speed);
            }
        }
    }
    std::sort(speeds.begin(), speeds.end());
    {
        auto out = open_out(dir / "speeds.dat");
        out << "# x, p10, p25, median, p75, p90, runs, speed label; one block per skill\n";
        const double width = 0.8 / static_cast<double>(skills.size());
        for (std::size_t k = 0; k < skills.size(); ++k) {
            for (std::size_t i = 0; i < speeds.size(); ++i) {
                std::vector<double> v;
                for (const balance_run* r : skills[k].runs) {
                    if (r->end_speed == speeds[i]) {
                        v.push_back(r->seconds_at_end_speed);
                    }
                }
                if (v.empty()) {
                    continue;
                }
                std::sort(v.begin(), v.end());
                // Each speed owns a slot 0.8 wide around its index, shared out among the skills.
                // With two skills width is 0.4, so at index 2 the boxes are centred on 2 - 0.4 +
                // 0.2 = 1.8 and 2 - 0.4 + 0.6 = 2.2.
                const double x = static_cast<double>(i) - 0.4 + width * (static_cast<double>(k) + 0.5);
                out << fixed(x, 4) << ' ' << percentile(v, 10) << ' ' << percentile(v, 25) << ' ' << percentile(v, 50)
                    << ' ' << percentile(v, 75) << ' ' << percentile(v, 90) << ' ' << v.size() << " \""
                    << float_text(speeds[i]) << "\"\n";
            }
            // Two blank lines end a block in gnuplot's data format; the index numbers in the
            // script below count these blocks, one per skill.
            out << "\n\n";
        }
    }

    auto gp = open_out(dir / "charts.gp");
    // The data files are named without a folder, so the script has to run from its own one, as
    // draw_charts does. noenhanced keeps the underscores in cause names such as wrong_way from
    // turning the next letter into a subscript.
    gp << "# Draws the balance charts from the .dat files beside this script: gnuplot charts.gp\n"
          "set terminal pngcairo size 900,560 font 'DejaVu Sans,11' noenhanced\n"
          "set grid ytics lc rgb '#dddddd'\n"
          "set key below horizontal\n"
          "set style fill solid 1.0 noborder\n";
    auto skill_title = [&](std::size_t k) { return "skill " + float_text(skills[k].skill); };

    gp << "set output 'scores.png'\nset title 'Score distribution per skill'\n"
          "set xlabel 'score'\nset ylabel 'share of runs'\nset xrange [0:*]\nset yrange [0:*]\n"
          "set boxwidth "
       << bin << " absolute\nplot ";
    // The rows hold where a bin starts while boxes are centred, hence the shift by half a bin:
    // with a width of 3 the first is drawn at 1.5. The 2.0 avoids gnuplot's integer division.
    // Column 1 is the bin, so skill k is in column k + 2. Later skills are outlines, so they don't
    // hide the first one's boxes.
    for (std::size_t k = 0; k < skills.size(); ++k) {
        gp << (k ? ", " : "") << "'scores.dat' using ($1+" << bin << "/2.0):" << k + 2 << " with "
           << (k == 0 ? "boxes" : "histeps") << " lw 3 lc rgb '" << skill_colour(k) << "' title '" << skill_title(k)
           << "'";
    }
    // Settings stay in force from one plot to the next, so what would spoil a later chart is
    // undone or set anew between them.
    gp << "\nunset boxwidth\n";

    gp << "set output 'survival.png'\nset title 'Survival: share of runs still going after t seconds'\n"
          "set xlabel 'seconds since the run started'\nset ylabel 'share of runs alive'\nset yrange [0:1.02]\nplot ";
    for (std::size_t k = 0; k < skills.size(); ++k) {
        gp << (k ? ", " : "") << "'survival.dat' using 1:" << k + 2 << " with lines lw 3 lc rgb '" << skill_colour(k)
           << "' title '" << skill_title(k) << "'";
    }
    gp << "\n";

    // The x range is set back to automatic, because the scores chart pinned its start at 0 and
    // would cut off half of the bars at level 0.
    gp << "set output 'levels.png'\nset title 'Level reached'\nset xlabel 'level at the end of the run'\n"
          "set ylabel 'share of runs'\nset yrange [0:*]\nset xrange [*:*]\n"
          "set style data histograms\nset style histogram clustered gap 1\nplot ";
    // The row labels are taken from column 1 once, with the first skill; the bars of the others
    // stand at the same rows.
    for (std::size_t k = 0; k < skills.size(); ++k) {
        gp << (k ? ", " : "") << "'levels.dat' using " << k + 2 << (k == 0 ? ":xtic(1)" : "") << " lc rgb '"
           << skill_colour(k) << "' title '" << skill_title(k) << "'";
    }
    gp << "\n";

    gp << "set output 'causes.png'\nset title 'Causes of the end per level'\nset xlabel ''\n"
          "set ylabel 'runs'\nset style histogram rowstacked\nset boxwidth 0.7 relative\nset xtics rotate by -30\n"
          "plot ";
    for (int c = 0; c < cause_count; ++c) {
        gp << (c ? ", " : "") << "'causes.dat' using " << c + 2 << (c == 0 ? ":xtic(1)" : "") << " lc rgb '"
           << cause_colours[c] << "' title '" << cause_names[c] << "'";
    }
    gp << "\nset xtics norotate\nset style data points\n";

    // Speeds sit at 0, 1, 2 and so on, so three of them give a range from -0.6 to 2.6. A box takes
    // 80 % of its skill's share of the slot, 0.32 with two skills, which leaves a gap between
    // neighbours.
    gp << "set output 'speeds.png'\nset title 'How long runs last at the speed they end at'\n"
          "set xlabel 'speed at the end (units per second)'\nset ylabel 'seconds at that speed (p10, p25, median, "
          "p75, p90)'\n"
          "set xrange [-0.6:"
       << fixed(static_cast<double>(speeds.size()) - 0.4, 1) << "]\nset yrange [0:*]\nset boxwidth "
       << fixed(0.8 / static_cast<double>(skills.size()) * 0.8, 3) << " absolute\nset xtics (";
    // Labels each whole position with its speed. The speeds are evenly spaced whatever their
    // values, so distance along this axis says nothing about the difference between them.
    for (std::size_t i = 0; i < speeds.size(); ++i) {
        gp << (i ? ", " : "") << '"' << float_text(speeds[i]) << "\" " << i;
    }
    gp << ")\nplot ";
    // Candlesticks want box bottom, whisker bottom, whisker top and box top after x, hence the
    // columns 3, 2, 6 and 5 for p25, p10, p90 and p75. The second pass gives the median for all
    // four, which makes a flat box: the black line.
    for (std::size_t k = 0; k < skills.size(); ++k) {
        gp << (k ? ", " : "") << "'speeds.dat' index " << k
           << " using 1:3:2:6:5 with candlesticks whiskerbars lw 2 lc rgb '" << skill_colour(k) << "' title '"
           << skill_title(k) << "', '' index " << k
           << " using 1:4:4:4:4 with candlesticks lw 3 lc rgb '#000000' notitle";
    }
    gp << "\n";
}

// Runs gnuplot on the script in `dir`; throws naming what went wrong.
void draw_charts(const fs::path& dir) {
    // Same reason as before the workers are forked: the child must not take unwritten output with
    // it.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("cannot start gnuplot: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // The child changes folder, not the parent, whose relative paths must stay valid for the
        // page written later. Exit code 126 marks a failure here, and 127 means execlp returned,
        // which it does only when it fails.
        if (::chdir(dir.c_str()) != 0) {
            ::_exit(126);
        }
        ::execlp("gnuplot", "gnuplot", "charts.gp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        throw std::runtime_error("gnuplot is not installed (tools/setup installs it); the CSV is in " + dir.string());
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("gnuplot failed on " + (dir / "charts.gp").string());
    }
}

void write_html(const fs::path& dir, const std::vector<per_skill>& skills, const std::string& command_line,
                std::size_t runs, double seconds) {
    auto out = open_out(dir / "index.html");
    out << "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>walljump balance report</title>\n"
           "<style>body{font-family:sans-serif;max-width:960px;margin:2em auto;color:#222}"
           "table{border-collapse:collapse;margin:1em 0}td,th{border:1px solid #bbb;padding:3px 8px;"
           "text-align:right}th{background:#eee}code{background:#f4f4f4;padding:2px 4px}img{max-width:100%}"
           "</style></head><body>\n<h1>walljump balance report</h1>\n";
    out << "<p>Made by <code>" << html_escape(command_line) << "</code>: " << runs
        << " runs, each started from the menu by the bot, in " << fixed(seconds, 1)
        << " s. Every run is a row of <a href=\"runs.csv\">runs.csv</a> and replays with <code>walljump --headless "
           "--scene MainMenu --seed SEED --bot --bot-skill SKILL --trace -</code>.</p>\n";
    // A row of the table: its title, how to read the figure from a run, and the decimals to show.
    // The lambdas below capture nothing, which is what lets them become plain function pointers.
    struct measure {
        const char* name;
        double (*get)(const balance_run&);
        int digits;
    };
    // A measure added here gets its row without further change, since the row spans are taken from
    // the size of this array.
    const measure measures[] = {
        {"score", [](const balance_run& r) { return static_cast<double>(r.score); }, 0},
        {"coins", [](const balance_run& r) { return static_cast<double>(r.coins); }, 0},
        {"level", [](const balance_run& r) { return static_cast<double>(r.level); }, 0},
        {"duration (s)", [](const balance_run& r) { return r.duration; }, 2},
        {"seconds at the end speed", [](const balance_run& r) { return r.seconds_at_end_speed; }, 2},
    };
    out << "<h2>Medians and percentiles per skill</h2>\n<table><tr><th>skill</th><th>runs</th><th>measure</th>"
           "<th>p10</th><th>p25</th><th>median</th><th>p75</th><th>p90</th><th>max</th></tr>\n";
    for (const per_skill& s : skills) {
        bool first = true;
        for (const measure& m : measures) {
            std::vector<double> v;
            for (const balance_run* r : s.runs) {
                v.push_back(m.get(*r));
            }
            std::sort(v.begin(), v.end());
            out << "<tr>";
            // The skill and its number of runs are cells that span all of the measures, so only
            // the first row writes them.
            if (first) {
                out << "<td rowspan=\"" << std::size(measures) << "\">" << float_text(s.skill) << "</td><td rowspan=\""
                    << std::size(measures) << "\">" << s.runs.size() << "</td>";
                first = false;
            }
            out << "<td style=\"text-align:left\">" << m.name << "</td>";
            // p100 is the highest rank and so fills the column headed max.
            for (double p : {10.0, 25.0, 50.0, 75.0, 90.0, 100.0}) {
                out << "<td>" << fixed(percentile(v, p), m.digits) << "</td>";
            }
            out << "</tr>\n";
        }
    }
    out << "</table>\n<h2>How runs end</h2>\n<table><tr><th>skill</th>";
    for (const char* c : cause_names) {
        out << "<th>" << c << "</th>";
    }
    out << "</tr>\n";
    for (const per_skill& s : skills) {
        out << "<tr><td>" << float_text(s.skill) << "</td>";
        for (int c = 0; c < cause_count; ++c) {
            const auto n = std::count_if(s.runs.begin(), s.runs.end(),
                                         [&](const balance_run* r) { return cause_index(r->cause) == c; });
            out << "<td>"
                << fixed(100.0 * static_cast<double>(n) / static_cast<double>(std::max<std::size_t>(s.runs.size(), 1)),
                         1)
                << " %</td>";
        }
        out << "</tr>\n";
    }
    out << "</table>\n";
    // The file names must match the set output lines in charts.gp.
    const char* charts[][2] = {{"scores.png", "Score distribution per skill"},
                               {"survival.png", "Survival over time"},
                               {"levels.png", "Level reached"},
                               {"causes.png", "Causes of the end per level"},
                               {"speeds.png", "Survival time at each speed"}};
    for (const auto& c : charts) {
        out << "<h2>" << c[1] << "</h2>\n<img src=\"" << c[0] << "\" alt=\"" << c[1] << "\">\n";
    }
    out << "</body></html>\n";
}

} // namespace

int run_balance(const options& given, const std::string& command_line) {
    options o = given;
    // Zero or less means one worker per processor that is online. sysconf answers -1 when it can't
    // tell, and the limit turns that into a single worker.
    if (o.jobs <= 0) {
        const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
        o.jobs = static_cast<int>(std::max(1L, cores));
    }
    // A list of skills takes precedence; without one the single bot skill makes a batch of its
    // own.
    std::vector<float> skills = o.bot_skills.empty() ? std::vector<float>{o.bot_skill} : o.bot_skills;
    const std::uint64_t first_seed = o.seed_given ? o.seed : 1;
    // The same seeds at every skill: each skill meets the same courses.
    std::vector<job> jobs;
    for (float skill : skills) {
        for (std::int64_t i = 0; i < o.balance_runs; ++i) {
            jobs.push_back({first_seed + static_cast<std::uint64_t>(i), skill});
        }
    }
    const fs::path dir = o.report_dir;
    std::error_code ec;
    // The report folder is made before any run is played, so a bad path fails at once and not
    // after a long batch.
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
        throw std::runtime_error(dir.string() + ": cannot be made a folder: " + ec.message());
    }
    // The runs' stores and traces are scratch: memory-backed where the system has it.
    const fs::path shm = "/dev/shm";
    // The process id in the name keeps two batches running at the same time out of each other's
    // files. The ec form of is_directory doesn't throw where the folder is absent, and the
    // system's temporary folder is then used.
    const fs::path scratch = (fs::is_directory(shm, ec) ? shm : fs::temp_directory_path()) /
                             ("walljump-balance-" + std::to_string(::getpid()));
    fs::create_directories(scratch);

    const auto began = std::chrono::steady_clock::now();
    int failures = 0;
    std::vector<balance_run> runs;
    // Must exist before the first worker starts, and outlives both catch blocks below, so a second
    // Ctrl-C doesn't interrupt the clean-up.
    const stop_on_signal watch;
    try {
        runs = play_all(o, jobs, scratch, failures);
    } catch (const stopped& e) {
        fs::remove_all(scratch, ec);
        std::fprintf(stderr, "\nwalljump: %s\n", e.what());
        // The shell's convention for an end by signal: Ctrl-C is signal 2 and gives 130.
        return 128 + static_cast<int>(stop_signal);
    } catch (...) {
        // Other errors, such as a failed fork, also remove the scratch folder first and then go on
        // to the caller unchanged.
        fs::remove_all(scratch, ec);
        throw;
    }
    fs::remove_all(scratch, ec);

    // Rows in the order of the skills given, then by seed.
    std::stable_sort(runs.begin(), runs.end(), [&](const balance_run& a, const balance_run& b) {
        // Runs arrive in the order in which workers finish, which changes from batch to batch;
        // sorting makes the report repeatable. Skills are compared exactly, here and in the
        // grouping below, so the float written by row_text must read back as the same value in
        // parse_row.
        const auto ia = std::find(skills.begin(), skills.end(), a.skill) - skills.begin();
        const auto ib = std::find(skills.begin(), skills.end(), b.skill) - skills.begin();
        return ia != ib ? ia < ib : a.seed < b.seed;
    });
    // Written before anything that can still fail, since the errors for an empty batch and for
    // gnuplot both point the reader to this file.
    write_csv(dir, runs);
    std::vector<per_skill> groups;
    for (float skill : skills) {
        per_skill g{skill, {}};
        for (const balance_run& r : runs) {
            if (r.skill == skill) {
                // Stores addresses inside runs, which is neither changed nor moved from here on.
                g.runs.push_back(&r);
            }
        }
        // A skill whose runs all failed is left out, so the chart code can count on at least one
        // run in every group.
        if (!g.runs.empty()) {
            groups.push_back(std::move(g));
        }
    }
    if (groups.empty()) {
        throw std::runtime_error("no run finished; nothing to chart (runs.csv is in " + dir.string() + ")");
    }
    write_chart_data(dir, groups);
    draw_charts(dir);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    write_html(dir, groups, command_line, runs.size(), seconds);
    std::fprintf(stderr, "walljump: %zu runs in %.1f s; report in %s/index.html\n", runs.size(), seconds,
                 dir.string().c_str());
    // The report stands even if some runs failed; the exit code of 1 lets a calling script notice.
    if (failures > 0) {
        std::fprintf(stderr, "walljump: %d runs failed (listed above)\n", failures);
        return 1;
    }
    return 0;
}

} // namespace wj
