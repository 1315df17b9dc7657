#pragma once
// What the board server's tests talk to it with: one HTTP request on a fresh connection, and the
// server as a process of its own.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace wj::testing {

struct reply {
    int status = 0; // 0: no answer (the connection failed or was dropped)
    std::string body;
    nlohmann::json value() const { return nlohmann::json::parse(body, nullptr, false); }
};

inline int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline reply http(int port, const std::string& method, const std::string& target, const std::string& body = {}) {
    reply r;
    const int fd = connect_to(port);
    if (fd < 0) {
        return r;
    }
    const std::string head = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                             "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n";
    const std::string out = head + body;
    std::size_t sent = 0;
    while (sent < out.size()) {
        const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break; // a server may refuse before the body is sent whole
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string in;
    char buf[65536];
    ssize_t n = 0;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
        in.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (in.rfind("HTTP/1.1 ", 0) == 0) {
        r.status = std::atoi(in.c_str() + 9);
        const auto split = in.find("\r\n\r\n");
        r.body = split == std::string::npos ? "" : in.substr(split + 4);
    }
    return r;
}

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
