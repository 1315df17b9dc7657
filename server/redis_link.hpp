#pragma once
// The board's one connection to Redis, with its own reads: every exchange (a command out, its
// reply back) has a deadline, and the reply's bytes are checked against what the board ever asks
// for as they arrive, before the Redis library's reader sets anything aside for them. A server
// that breaks the bound, stalls or sends what is no reply loses the connection, and the next
// exchange makes a new one.

#include "engine/services/redis_reply_bounds.hpp"
#include "game/platform/service_settings.hpp"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct redisContext;
struct redisReply;

namespace wj::board {

class board_store_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct redis_endpoint {
    std::string host = "127.0.0.1";
    int port = 6379;
    std::string user;             // empty: the default user
    secret password;              // empty: no login
    double timeout_seconds = 2.0; // for the connection, and for each exchange in all
    std::string prefix = "walljump:board:";
};

struct redis_reply_deleter {
    void operator()(redisReply* r) const;
};
using redis_reply = std::unique_ptr<redisReply, redis_reply_deleter>;

class redis_link {
public:
    redis_link(redis_endpoint at, redis_reply_limits limits);
    ~redis_link();
    redis_link(const redis_link&) = delete;
    redis_link& operator=(const redis_link&) = delete;

    /// Sends the command and returns its reply, an error reply included; throws
    /// board_store_error, with the connection dropped, when there is no whole reply within the
    /// bound and the deadline.
    redis_reply exchange(const std::vector<std::string>& args);

private:
    using clock = std::chrono::steady_clock;
    void connect();
    redis_reply exchange_on_line(const std::vector<std::string>& args);
    void send_all(const std::string& bytes, clock::time_point deadline);
    void read_some(clock::time_point deadline);
    void wait_for(short events, clock::time_point deadline, const char* waiting_for);
    [[noreturn]] void fail(const std::string& why);
    clock::time_point deadline() const;

    redis_endpoint at_;
    redis_reply_limits limits_;
    redisContext* c_ = nullptr;
    redis_reply_bounds bounds_;
};

} // namespace wj::board
