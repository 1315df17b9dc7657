#pragma once
// Servers on loopback for the cloud store's tests: one that takes connections and never says a
// word, and a real redis-server that wants a login.

#include "tests/support/loopback_socket.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace wj::testing {

/// The silent server, as the tests use it: a socket that cannot listen fails the test.
class silent_server : public loopback_silent_server {
public:
    silent_server() {
        if (port() == 0) {
            ADD_FAILURE() << "cannot listen on loopback";
        }
    }
};

/// A loopback port that nothing listened on a moment ago.
inline int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), len) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) == 0) {
        port = ntohs(at.sin_port);
    }
    ::close(fd);
    return port;
}

inline bool accepts_connections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    ::close(fd);
    return ok;
}

/// A redis-server of its own on loopback: the default user logs in with `default_password`,
/// and the user `counter_user` with `counter_password` may only read and count the records of
/// the class quillbramble2.
class redis_with_login {
public:
    static constexpr const char* default_password = "Dflt7pass";
    static constexpr const char* counter_user = "counter";
    static constexpr const char* counter_password = "Cntr9pass";

    redis_with_login() {
        dir_ = std::filesystem::temp_directory_path() / ("wj_redis_login_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
            start(free_loopback_port());
        }
    }
    ~redis_with_login() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    redis_with_login(const redis_with_login&) = delete;
    redis_with_login& operator=(const redis_with_login&) = delete;

    /// Nothing when redis-server could not be started (not installed).
    std::optional<int> port() const { return pid_ > 0 ? std::optional<int>(port_) : std::nullopt; }

private:
    void start(int port) {
        const std::string port_text = std::to_string(port);
        const std::string dir = dir_.string();
        std::vector<std::string> args = {"redis-server",
                                         "--port",
                                         port_text,
                                         "--bind",
                                         "127.0.0.1",
                                         "--save",
                                         "",
                                         "--appendonly",
                                         "no",
                                         "--dir",
                                         dir,
                                         "--requirepass",
                                         default_password,
                                         "--user",
                                         counter_user,
                                         "on",
                                         std::string(">") + counter_password,
                                         "~quillbramble2:*",
                                         "+hgetall",
                                         "+hincrby",
                                         "+hset",
                                         "+hsetnx",
                                         "+multi",
                                         "+exec"};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "redis-server", &quiet, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (rc != 0) {
            return;
        }
        // Up to five seconds for the server to listen; a server that exits early lost the port.
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                return;
            }
            if (accepts_connections(port)) {
                pid_ = pid;
                port_ = port;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace wj::testing
