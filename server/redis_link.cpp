/*
 * Sends one command at a time to Redis and waits for its reply, using hiredis for the wire format
 * and its own polling for the socket. exchange connects if there is no context, then
 * exchange_on_line sends the bytes and feeds what arrives to the reader until a reply is whole.
 * Failures go through fail, which drops the context and throws, so a null c_ means that the next
 * exchange connects first. Nothing is locked, so a link serves one thread at a time.
 */
#include "server/redis_link.hpp"

#include <hiredis/hiredis.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace wj::board {

void redis_reply_deleter::operator()(redisReply* r) const {
    freeReplyObject(r);
}

redis_link::redis_link(redis_endpoint at, redis_reply_limits limits)
    : at_(std::move(at)), limits_(limits), bounds_(limits) {}

redis_link::~redis_link() {
    if (c_) {
        redisFree(c_);
    }
}

// Each call starts a new allowance. Connecting, the login and the command take one each, so with 2
// s the first exchange may last about 6 s.
redis_link::clock::time_point redis_link::deadline() const {
    return clock::now() +
           std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(at_.timeout_seconds));
}

void redis_link::fail(const std::string& why) {
    // Whatever was half read or half sent is of no use to the next exchange: a new connection.
    if (c_) {
        redisFree(c_);
        c_ = nullptr;
    }
    throw board_store_error("redis at " + at_.host + ":" + std::to_string(at_.port) + ": " + why);
}

void redis_link::connect() {
    // Returns with the connection still under way; the outcome shows once the socket is writable.
    c_ = redisConnectNonBlock(at_.host.c_str(), at_.port);
    if (!c_ || c_->err != 0) {
        fail(std::string("cannot connect: ") + (c_ ? c_->errstr : "out of memory"));
    }
    bounds_ = redis_reply_bounds(limits_);
    wait_for(POLLOUT, deadline(), "a connection");
    int error = 0;
    socklen_t len = sizeof error;
    // poll also reports a refused connection as ready, so the socket's own error decides.
    if (::getsockopt(c_->fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        fail(std::string("cannot connect: ") + std::strerror(error));
    }
    if (at_.password.empty()) {
        return;
    }
    std::vector<std::string> login = {"AUTH"};
    if (!at_.user.empty()) {
        login.push_back(at_.user);
    }
    login.push_back(at_.password.reveal());
    // The password is never put in a message: a refused login says only that.
    if (exchange_on_line(login)->type == REDIS_REPLY_ERROR) {
        // Dropping the connection here keeps the next exchange from using a link that is not
        // logged in.
        fail("the login was refused");
    }
}

redis_reply redis_link::exchange(const std::vector<std::string>& args) {
    if (!c_) {
        connect();
    }
    return exchange_on_line(args);
}

redis_reply redis_link::exchange_on_line(const std::vector<std::string>& args) {
    const clock::time_point until = deadline();
    std::vector<const char*> argv;
    std::vector<std::size_t> lens;
    for (const auto& a : args) {
        // The lengths go along, so an argument with spaces or zero bytes stays one argument. The
        // pointers lead into args.
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    char* formatted = nullptr;
    const int size = redisFormatCommandArgv(&formatted, static_cast<int>(argv.size()), argv.data(), lens.data());
    if (size < 0) {
        fail("a command that cannot be written");
    }
    // Copied so that the library's buffer is freed before send_all, which may throw.
    const std::string command(formatted, static_cast<std::size_t>(size));
    redisFreeCommand(formatted);
    send_all(command, until);
    for (;;) {
        void* r = nullptr;
        // Success with a null r means the reply is not whole yet, so more is read under the same
        // deadline.
        if (redisReaderGetReply(c_->reader, &r) != REDIS_OK) {
            fail(std::string("an answer that is no reply (") + c_->reader->errstr + ")");
        }
        if (r) {
            return redis_reply(static_cast<redisReply*>(r));
        }
        read_some(until);
    }
}

void redis_link::send_all(const std::string& bytes, clock::time_point until) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        wait_for(POLLOUT, until, "the command to be taken");
        // MSG_NOSIGNAL makes a closed connection an error instead of a SIGPIPE. If 600 of 1000
        // bytes are taken, the next round starts at 600.
        const ssize_t n = ::send(c_->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            fail(std::string("lost: ") + std::strerror(errno));
        }
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

void redis_link::read_some(clock::time_point until) {
    wait_for(POLLIN, until, "an answer");
    char bytes[16 * 1024];
    const ssize_t n = ::recv(c_->fd, bytes, sizeof bytes, 0);
    if (n == 0) {
        fail("lost: closed");
    }
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return;
        }
        fail(std::string("lost: ") + std::strerror(errno));
    }
    // Looked at before the library's reader takes them: it sets memory aside for what a header
    // announces, and keeps a string's bytes until the string is whole.
    const std::string refused = bounds_.take(std::string_view(bytes, static_cast<std::size_t>(n)));
    if (!refused.empty()) {
        fail("sent " + refused);
    }
    if (redisReaderFeed(c_->reader, bytes, static_cast<std::size_t>(n)) != REDIS_OK) {
        fail("the reader is out of memory");
    }
}

void redis_link::wait_for(short events, clock::time_point until, const char* waiting_for) {
    for (;;) {
        // Rounded up, so that 0.3 ms left waits 1 ms instead of counting as past the deadline. It
        // is worked out anew each round, so interrupted waits do not extend the time.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock::now()).count();
        if (left <= 0) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g s", at_.timeout_seconds);
            fail(std::string("waited past the ") + seconds + " deadline for " + waiting_for);
        }
        pollfd p{c_->fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno != EINTR) {
            fail(std::string("waiting: ") + std::strerror(errno));
        }
        if (n > 0) {
            return; // ready, or closed or failed, which the read or the send then says
        }
    }
}

} // namespace wj::board
