#pragma once
// The game as a process of its own, as a player's machine runs it: its output read line by line
// as it is written (on a terminal of its own, so it is not held in a buffer), signals sent to it,
// and at its end what its own counters say: exit status, peak memory and run time.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace wj::testing {

class game_process {
public:
    /// Starts `binary` with `args`, and `env` ("NAME=value") added to its environment.
    /// `terminal`: its standard output on a terminal whose lines the test reads; else it goes
    /// nowhere. Its standard error goes to `err_file`.
    game_process(const std::string& binary, const std::vector<std::string>& args, const std::string& err_file,
                 bool terminal = true, const std::vector<std::string>& env = {}) {
        int child_out = -1;
        if (terminal) {
            termios raw{};
            cfmakeraw(&raw);
            if (::openpty(&out_, &child_out, nullptr, &raw, nullptr) != 0) {
                return;
            }
        }
        began_ = std::chrono::steady_clock::now();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Out of the test's own session: a Ctrl-C meant for the test run is not sent here.
            ::setsid();
            const int null = ::open("/dev/null", O_RDWR);
            const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(null, 0);
            ::dup2(terminal ? child_out : null, 1);
            ::dup2(err >= 0 ? err : null, 2);
            for (const auto& e : env) {
                ::putenv(const_cast<char*>(e.c_str()));
            }
            std::vector<char*> argv{const_cast<char*>(binary.c_str())};
            for (const auto& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
        if (child_out >= 0) {
            ::close(child_out);
        }
    }
    ~game_process() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }
    game_process(const game_process&) = delete;
    game_process& operator=(const game_process&) = delete;

    bool started() const { return pid_ > 0; }
    void send(int signal) const { ::kill(pid_, signal); }

    /// The next whole line of its output; nothing once it has ended, or after `seconds`.
    std::optional<std::string> next_line(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (const auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) {
                return std::nullopt;
            }
        }
    }

    struct ending {
        int status = -1;
        long peak_rss_kb = 0;           // from the kernel's count of the process, at its end
        std::uint64_t peak_vm_kb = 0;   // its largest address space, read while it ran
        double seconds = 0.0;           // from its start
        std::vector<std::string> lines; // what it wrote after the last line read
    };
    /// Reads its output to the end and waits for it.
    ending wait() {
        ending e;
        for (;;) {
            // The peak only grows: the last reading before the end is the process's own peak.
            if (const std::uint64_t vm = read_peak_vm(); vm > 0) {
                e.peak_vm_kb = vm;
            }
            rusage usage{};
            int status = 0;
            const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
            if (done == pid_) {
                ended_ = true;
                e.status = status;
                e.peak_rss_kb = usage.ru_maxrss;
                e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
                break;
            }
            if (done < 0 && errno != EINTR) {
                break;
            }
            if (out_ < 0 || !read_some(5)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        while (read_some(0)) {
        }
        while (auto line = next_line(0.0)) {
            e.lines.push_back(*line);
        }
        return e;
    }

private:
    bool read_some(int wait_ms) {
        if (out_ < 0) {
            return false;
        }
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0) {
            return false;
        }
        char bytes[4096];
        const ssize_t n = ::read(out_, bytes, sizeof bytes);
        if (n <= 0) {
            // The terminal's last writer has gone.
            ::close(out_);
            out_ = -1;
            return false;
        }
        pending_.append(bytes, static_cast<std::size_t>(n));
        return true;
    }

    std::uint64_t read_peak_vm() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string word;
        while (status >> word) {
            if (word == "VmPeak:") {
                std::uint64_t kb = 0;
                status >> kb;
                return kb;
            }
        }
        return 0;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool ended_ = false;
    std::string pending_;
    std::chrono::steady_clock::time_point began_;
};

/// The value a trace line's store event writes to `key`, if it is one.
inline std::optional<int> traced_store(const std::string& line, const std::string& key) {
    const std::string mark = "\"event\":\"store\",\"key\":\"" + key + "\",\"value\":";
    const auto at = line.find(mark);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    return std::atoi(line.c_str() + at + mark.size());
}

} // namespace wj::testing
