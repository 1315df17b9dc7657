// walljump-server against a Redis that misbehaves: a fake of the test's own on loopback answers
// the board's first command with a hostile reply (a header announcing gigabytes, a reply that
// stops halfway or trickles, bytes that are no reply). The request answers 503 within the
// exchange's deadline, the server hangs up on the fake before taking much of what it sends, and
// the next request, on a new connection, is served.

#include "tests/server/board_client.hpp"
#include "tests/support/paths.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace wj {
namespace {

using namespace std::chrono_literals;
using testing::http;
using testing::reply;
using testing::server_process;

// What the fake does after the hostile bytes, on the first connection.
enum class then { stall, flood, trickle };

// The length of the RESP command at the start of `in`, or 0 while it is not whole.
std::size_t whole_command(const std::string& in) {
    std::size_t at = 0;
    auto line = [&]() -> long {
        const auto end = in.find("\r\n", at);
        if (end == std::string::npos || at + 1 >= end) {
            return -1;
        }
        const long n = std::atol(in.c_str() + at + 1);
        at = end + 2;
        return n;
    };
    const long args = line();
    if (args < 0) {
        return 0;
    }
    for (long i = 0; i < args; ++i) {
        const long len = line();
        if (len < 0 || in.size() < at + static_cast<std::size_t>(len) + 2) {
            return 0;
        }
        at += static_cast<std::size_t>(len) + 2;
    }
    return at;
}

class fake_redis {
public:
    fake_redis(std::string hostile, then after) : hostile_(std::move(hostile)), after_(after) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&at), len) == 0 && ::listen(fd_, 16) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len) == 0) {
            port_ = ntohs(at.sin_port);
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~fake_redis() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    fake_redis(const fake_redis&) = delete;
    fake_redis& operator=(const fake_redis&) = delete;

    int port() const { return port_; }
    int connections() const { return connections_; }
    /// Bytes sent on the first connection before the server hung up on it (or the fake gave up).
    std::size_t hostile_bytes_sent() const { return sent_; }
    bool hung_up_on() const { return hung_up_; }

private:
    // Far more than the board's bound, and far less than would hurt the machine running the test.
    static constexpr std::size_t most_flood = std::size_t{256} << 20;

    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) {
                continue;
            }
            if (connections_++ == 0) {
                misbehave(c);
            } else {
                answer_empty_lists(c);
            }
            ::close(c);
        }
    }

    // Reads one whole command; false when the connection closed first.
    bool next_command(int c, std::string& in) {
        char buf[4096];
        std::size_t n = 0;
        while ((n = whole_command(in)) == 0) {
            pollfd p{c, POLLIN, 0};
            if (stop_ || (::poll(&p, 1, 50) > 0 && !read_into(c, in, buf, sizeof buf))) {
                return false;
            }
        }
        in.erase(0, n);
        return true;
    }
    static bool read_into(int c, std::string& in, char* buf, std::size_t size) {
        const ssize_t got = ::recv(c, buf, size, 0);
        if (got <= 0) {
            return false;
        }
        in.append(buf, static_cast<std::size_t>(got));
        return true;
    }

    bool send_some(int c, const std::string& bytes) {
        const ssize_t n = ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            hung_up_ = errno == EPIPE || errno == ECONNRESET;
            return false;
        }
        sent_ += static_cast<std::size_t>(n);
        return true;
    }

    void misbehave(int c) {
        std::string in;
        if (!next_command(c, in) || !send_some(c, hostile_)) {
            return;
        }
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        const std::string filler(after_ == then::flood ? 64 * 1024 : 1, 'x');
        while (!stop_ && std::chrono::steady_clock::now() < give_up) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, after_ == then::trickle ? 100 : 0) > 0) {
                char b = 0;
                hung_up_ = ::recv(c, &b, 1, 0) <= 0;
                if (hung_up_) {
                    return;
                }
            }
            if (after_ != then::stall && (sent_ >= most_flood || !send_some(c, filler))) {
                return;
            }
            if (after_ == then::stall) {
                std::this_thread::sleep_for(10ms);
            }
        }
    }

    void answer_empty_lists(int c) {
        std::string in;
        while (next_command(c, in) && send_some(c, "*0\r\n")) {
        }
    }

    std::string hostile_;
    then after_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<std::size_t> sent_{0};
    std::atomic<bool> hung_up_{false};
    std::thread thread_;
};

TEST(BoardRedisFaults, AHostileReplyAnswers503AndTheNextRequestIsServedOnANewConnection) {
    const struct {
        const char* what;
        std::string bytes;
        then after;
    } cases[] = {
        {"a list of 2^31 values", "*2147483647\r\n", then::stall},
        {"a string of 2 GiB, sent as fast as it goes", "$2147483647\r\n", then::flood},
        {"strings that add up past the bound", "*2\r\n$1000000\r\n" + std::string(1000000, 'x') + "\r\n$1000000\r\n",
         then::flood},
        {"a reply that stops halfway", "*1\r\n$5\r\nab", then::stall},
        {"a string that trickles in a byte at a time", "$100000\r\n", then::trickle},
        {"bytes that are no reply", "?what\r\n", then::stall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_redis redis(c.bytes, c.after);
        ASSERT_NE(redis.port(), 0);
        server_process server({"--listen", "127.0.0.1:0", "--redis", "127.0.0.1:" + std::to_string(redis.port()),
                               "--web", testing::assets_dir(), "--workers", "1"});
        ASSERT_NE(server.port(), 0);

        const auto began = std::chrono::steady_clock::now();
        const reply refused = http(server.port(), "GET", "/api/board");
        EXPECT_EQ(refused.status, 503) << refused.body;
        // The exchange's deadline is 2 s; a reply refused at its header is refused at once.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 8s);
        for (int i = 0; i < 100 && !redis.hung_up_on(); ++i) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(redis.hung_up_on());
        // What the fake got into the server's socket before it hung up: the bound and what the
        // kernel's buffers hold, never the gigabytes announced.
        EXPECT_LT(redis.hostile_bytes_sent(), std::size_t{32} << 20);

        const reply next = http(server.port(), "GET", "/api/board");
        EXPECT_EQ(next.status, 200) << next.body;
        EXPECT_EQ(next.value()["entries"].size(), 0u) << next.body;
        EXPECT_EQ(redis.connections(), 2);
    }
}

} // namespace
} // namespace wj
