#pragma once
// A walljump-server process of a test's own, on loopback, ended with the test.

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace wj::testing {

// A walljump-server process, and the port it listens on (0 when it did not start).
class server_process {
public:
    explicit server_process(std::vector<std::string> args) {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        args.insert(args.begin(), WJ_SERVER_PATH);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn(&pid_, WJ_SERVER_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // Up to ten seconds for the line that names the port.
        std::string line;
        char c = 0;
        pollfd p{out[0], POLLIN, 0};
        while (::poll(&p, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(out[0]);
        const auto at = line.rfind("port ");
        port_ = at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 5);
    }
    ~server_process() { end(); }
    server_process(const server_process&) = delete;
    server_process& operator=(const server_process&) = delete;

    int port() const { return port_; }
    /// Ends the server at once, as a crash would.
    void end() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    /// Its worker processes.
    std::vector<pid_t> workers() const {
        std::vector<pid_t> out;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task")) {
            std::ifstream in(task.path() / "children");
            pid_t child = 0;
            while (in >> child) {
                out.push_back(child);
            }
        }
        return out;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace wj::testing
