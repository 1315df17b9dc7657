// The game against a hostile Redis server on loopback: one that answers every command with the
// header of a list of two billion values, one that really sends a string of 512 MB. The counter's
// visit fails at once with the reason, and the game neither reserves nor reads what was offered.

#include "engine/services/cloud_backends.hpp"
#include "tests/support/game_process.hpp"
#include "tests/support/paths.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace wj::testing {
namespace {

namespace fs = std::filesystem;

/// Listens on 127.0.0.1; to every command that arrives it sends `header`, then `body_bytes`
/// bytes of a string body, for as long as the client reads.
class hostile_server {
public:
    hostile_server(std::string header, std::size_t body_bytes) : header_(std::move(header)), body_(body_bytes) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&at), len) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
            return;
        }
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~hostile_server() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(fd_);
    }
    hostile_server(const hostile_server&) = delete;
    hostile_server& operator=(const hostile_server&) = delete;

    int port() const { return port_; }
    /// The most bytes a client took from it.
    std::size_t sent() const { return sent_; }

private:
    static bool readable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    void serve() {
        while (!stop_) {
            if (!readable(fd_, 20)) {
                continue;
            }
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) {
                continue;
            }
            talk(client);
            ::close(client);
        }
    }
    void talk(int client) {
        const std::string chunk(64 * 1024, 'x');
        std::size_t sent = 0;
        while (!stop_) {
            if (!readable(client, 20)) {
                continue;
            }
            char command[4096];
            if (::recv(client, command, sizeof command, 0) <= 0) {
                return;
            }
            if (::send(client, header_.data(), header_.size(), MSG_NOSIGNAL) < 0) {
                return;
            }
            for (std::size_t left = body_; left > 0 && !stop_;) {
                const ssize_t n = ::send(client, chunk.data(), std::min(left, chunk.size()), MSG_NOSIGNAL);
                if (n <= 0) {
                    return;
                }
                left -= static_cast<std::size_t>(n);
                sent += static_cast<std::size_t>(n);
                sent_ = std::max<std::size_t>(sent_, sent);
            }
        }
    }

    std::string header_;
    std::size_t body_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CloudRedis, HostileServerIsRefusedAtOnceWithoutTheMemoryItAsksFor) {
    constexpr std::size_t half_a_gigabyte = std::size_t{512} << 20;
    const struct {
        const char* name;
        std::string header;
        std::size_t body;
        const char* said;
    } servers[] = {
        {"a list of two billion values", "*2147483647\r\n", 0, "a list of 2147483647 values"},
        {"a string of 512 MB", "$" + std::to_string(half_a_gigabyte) + "\r\n", half_a_gigabyte,
         "a string of 536870912 bytes"},
    };
    for (const auto& s : servers) {
        SCOPED_TRACE(s.name);
        hostile_server server(s.header, s.body);
        ASSERT_NE(server.port(), 0) << "cannot listen on loopback";
        const fs::path dir = scratch_file("cloud-redis", "data");
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path settings = dir / "settings.json";
        std::ofstream(settings) << R"({"cloud": {"backend": "redis", "redis_port": )" << server.port()
                                << R"(, "connect_timeout_seconds": 5}})";
        const fs::path err = dir / "stderr.txt";
        // The start-up scene visits the counter at once; the game then quits.
        game_process game(game_binary(),
                          {"--headless", "--seconds", "1", "--data-dir", dir.string(), "--settings", settings.string()},
                          err.string(), false);
        ASSERT_TRUE(game.started());
        const auto end = game.wait();
        const std::string said = slurp(err);
        ASSERT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << end.status << "\n" << said;
        // Within the second of game time it plays, not the server's timeout; a few dozen MB for
        // the whole game, not the gigabytes the server offered.
        EXPECT_LT(end.seconds, 3.0);
        EXPECT_LT(end.peak_rss_kb, 300 * 1024);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // (The address and thread sanitizers reserve terabytes of their own.)
        EXPECT_LT(end.peak_vm_kb, std::uint64_t{4} << 20) << "kB of address space";
#endif
        EXPECT_LT(server.sent(), std::size_t{16} << 20) << "bytes of the string read";
        fs::remove_all(dir);

        // The visit fails silently in the game; the store's own call says why.
        redis_address at;
        at.port = server.port();
        at.timeout_seconds = 5.0;
        try {
            make_redis_cloud_backend(at)->read("quillbramble2", secret("QXRYO1NiJ7"));
            ADD_FAILURE() << "the reply was taken";
        } catch (const cloud_failure& e) {
            EXPECT_NE(std::string(e.what()).find(s.said), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace wj::testing
