/*
 * Keeps each record as a Redis hash and opens a fresh connection for every backend call that has
 * something to send. The call builds a session, which connects and logs in, then queues commands
 * and reads their replies in the order sent; leaving the call closes the socket. Calls on several
 * threads share only the endpoint, unchanged once the backend is built, and the give-up signal,
 * which ends their waits from outside. Trouble with the server surfaces as cloud_failure, a
 * refused login as its subclass.
 */
#include "engine/services/cloud_backends.hpp"
#include "engine/services/redis_reply_bounds.hpp"

#include <hiredis/hiredis.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace wj {

namespace {

// freeReplyObject frees nested elements too, so pointers into a reply hold only while its owner
// lives.
struct reply_deleter {
    void operator()(redisReply* r) const { freeReplyObject(r); }
};
using reply = std::unique_ptr<redisReply, reply_deleter>;

// A hash value is text; one that reads wholly as a 64-bit integer is an integer.
cloud_value parse_value(const char* s, std::size_t n) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s, s + n, v);
    // "42" and "-7" become integers; "42a" stops short of the end, "+7" does not parse and a
    // number beyond 64 bits is out of range, so these stay text, as does an empty value.
    if (n > 0 && ec == std::errc() && end == s + n) {
        return v;
    }
    return std::string(s, n);
}

// Any text that came back from the server, with the password cut out should it be echoed.
std::string without(std::string text, const secret& password) {
    if (password.empty()) {
        return text;
    }
    for (std::size_t at = text.find(password.reveal()); at != std::string::npos;
         at = text.find(password.reveal(), at)) {
        text.replace(at, password.size(), "<hidden>");
    }
    return text;
}

// Becomes readable, for good, once the store is told to give up: every wait below watches it,
// so a call under way returns at once however silent its server.
class give_up_signal {
public:
    give_up_signal() {
        // Without a pipe the flag still works, but a wait under way notices it only when its poll
        // returns.
        if (::pipe(fds_) != 0) {
            fds_[0] = fds_[1] = -1;
        }
        for (int fd : fds_) {
            if (fd >= 0) {
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
        }
    }
    ~give_up_signal() {
        for (int fd : fds_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    give_up_signal(const give_up_signal&) = delete;
    give_up_signal& operator=(const give_up_signal&) = delete;

    void raise() {
        // The flag is set before the byte is written, so a waiter woken by the pipe is sure to see
        // it. The exchange lets just the first call write, and nobody reads the byte, which keeps
        // the pipe readable for later waits.
        if (!raised_.exchange(true) && fds_[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const auto n = ::write(fds_[1], &byte, 1);
        }
    }
    bool raised() const { return raised_.load(); }
    int fd() const { return fds_[0]; }

private:
    int fds_[2] = {-1, -1};
    std::atomic<bool> raised_{false};
};

// The server as the settings give it, and how messages name it.
struct endpoint : redis_address {
    std::string where;
};

// One connection for one backend call. The socket never blocks: each wait is a poll on the
// socket and the give-up signal, bounded by the timeout.
class session {
public:
    session(const endpoint& at, const give_up_signal& give_up) : at_(at), give_up_(give_up) {
        check_not_given_up();
        // Owned from here on: whatever throws below closes the connection.
        c_.reset(redisConnectNonBlock(at.host.c_str(), at.port));
        if (!c_ || c_->err != 0) {
            throw cloud_failure("cloud store: cannot reach " + at_.where + ": " + (c_ ? c_->errstr : "out of memory"));
        }
        // A non-blocking connect makes the socket writable when it ends, whether it worked or not;
        // SO_ERROR below tells which.
        if (!wait_for(POLLOUT)) {
            throw cloud_failure("cloud store: cannot reach " + at_.where + ": no connection within " + seconds_text());
        }
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(c_->fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
            throw cloud_failure("cloud store: cannot reach " + at_.where + ": " + std::strerror(error));
        }
        log_in();
    }
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // Only queues the command in hiredis's output buffer; the bytes leave when next_raw flushes.
    // The lengths go along with the pointers, so an argument may hold spaces or zero bytes. Each
    // append must be matched by one reply read, or later reads get the wrong answer.
    void append(const std::vector<std::string>& args) {
        std::vector<const char*> argv;
        std::vector<std::size_t> lens;
        for (const auto& a : args) {
            argv.push_back(a.data());
            lens.push_back(a.size());
        }
        if (redisAppendCommandArgv(c_.get(), static_cast<int>(argv.size()), argv.data(), lens.data()) != REDIS_OK) {
            lost();
        }
    }
    reply next() {
        reply out = next_raw();
        if (out->type == REDIS_REPLY_ERROR) {
            const std::string text(out->str, out->len);
            // Redis starts an error with a code word. These two mean that the login is missing or
            // wrong, which the settings can cure, so they get their own exception type.
            if (text.rfind("NOAUTH", 0) == 0 || text.rfind("WRONGPASS", 0) == 0) {
                throw cloud_login_refused("cloud store: " + at_.where + " wants a login (" +
                                          without(text, at_.password) +
                                          "); set cloud.redis_user and cloud.redis_password");
            }
            throw cloud_failure("cloud store: " + at_.where + " refused: " + without(text, at_.password));
        }
        return out;
    }
    reply command(const std::vector<std::string>& args) {
        append(args);
        return next();
    }
    // Runs the commands as one transaction.
    void atomically(const std::vector<std::vector<std::string>>& commands) {
        // Everything is queued before the first reply is read, so the whole transaction goes out
        // together instead of waiting for an answer to each command.
        append({"MULTI"});
        for (const auto& c : commands) {
            append(c);
        }
        append({"EXEC"});
        // One reply for MULTI and one for each queued command: two commands make three reads here,
        // and the fourth reply is EXEC's. A command refused while queueing throws from next, and
        // the session is then dropped with its replies unread.
        for (std::size_t i = 0; i < commands.size() + 1; ++i) {
            next(); // "OK", then "QUEUED" for each
        }
        reply done = next();
        // An EXEC that ran answers with an array holding one result a command, empty for an empty
        // transaction.
        if (done->type != REDIS_REPLY_ARRAY) {
            throw cloud_failure("cloud store: " + at_.where + " dropped a transaction");
        }
        // Errors met while running sit inside the array, where next does not look. Redis does not
        // roll back, so the other commands have taken effect even when this throws.
        for (std::size_t i = 0; i < done->elements; ++i) {
            if (done->element[i]->type == REDIS_REPLY_ERROR) {
                throw cloud_failure("cloud store: " + at_.where +
                                    " refused: " + without(done->element[i]->str, at_.password));
            }
        }
    }

private:
    void log_in() {
        // A user name without a password sends no AUTH at all.
        if (at_.password.empty()) {
            return;
        }
        if (at_.user.empty()) {
            append({"AUTH", at_.password.reveal()});
        } else {
            append({"AUTH", at_.user, at_.password.reveal()});
        }
        // Read raw, because next would turn some refusals into a plain cloud_failure; here any
        // error reply counts as a refused login.
        reply r = next_raw();
        if (r->type == REDIS_REPLY_ERROR) {
            const std::string who = at_.user.empty() ? "the default user" : "user \"" + at_.user + "\"";
            throw cloud_login_refused("cloud store: " + at_.where + " refused the login of " + who + ": " +
                                      without(std::string(r->str, r->len), at_.password));
        }
    }

    reply next_raw() {
        // Sends whatever append has queued; waiting for an answer to unsent commands would only
        // run into the timeout.
        flush();
        for (;;) {
            void* r = nullptr;
            if (redisGetReplyFromReader(c_.get(), &r) != REDIS_OK) {
                lost();
            }
            // One read can bring in several replies, so those already buffered are handed out
            // without waiting. A null with REDIS_OK means that the next reply is still incomplete.
            if (r != nullptr) {
                return reply(static_cast<redisReply*>(r));
            }
            if (!wait_for(POLLIN)) {
                throw cloud_failure("cloud store: " + at_.where + " did not answer within " + seconds_text());
            }
            read_some();
        }
    }
    // What the library's own read does, with each byte looked at before its reader takes it.
    void read_some() {
        char bytes[16 * 1024];
        const ssize_t n = ::recv(c_->fd, bytes, sizeof bytes, 0);
        if (n == 0) {
            throw cloud_failure("cloud store: lost " + at_.where + ": closed");
        }
        if (n < 0) {
            // Nothing to read after all, or a signal cut in: next_raw asks the reader again and
            // goes back to waiting.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                return;
            }
            throw cloud_failure("cloud store: lost " + at_.where + ": " + std::strerror(errno));
        }
        // The bounds object lives as long as the connection and sees every chunk in order, before
        // hiredis parses it. A non-empty answer is the reason for refusing, and the chunk is then
        // never fed.
        const std::string refused = bounds_.take(std::string_view(bytes, static_cast<std::size_t>(n)));
        if (!refused.empty()) {
            throw cloud_failure("cloud store: " + at_.where + " sent " + refused);
        }
        if (redisReaderFeed(c_->reader, bytes, static_cast<std::size_t>(n)) != REDIS_OK) {
            lost();
        }
    }
    void flush() {
        int done = 0;
        // The socket may take only part of the buffer; done turns 1 when the buffer is empty, and
        // until then the rest waits for room.
        while (done == 0) {
            if (redisBufferWrite(c_.get(), &done) != REDIS_OK) {
                lost();
            }
            if (done == 0 && !wait_for(POLLOUT)) {
                throw cloud_failure("cloud store: " + at_.where + " took no command within " + seconds_text());
            }
        }
    }

    // True when the socket is ready for `events` within the timeout; throws once the store has
    // been told to give up.
    bool wait_for(short events) {
        using clock = std::chrono::steady_clock;
        // Each wait gets its own deadline, so the timeout limits a silence and not the whole call:
        // a reply arriving in pieces may take longer in total.
        const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                                 std::chrono::duration<double>(at_.timeout_seconds));
        for (;;) {
            check_not_given_up();
            // Worked out anew on each pass, so an interrupted poll does not start the timeout
            // over. Cut to whole milliseconds, a remainder below one counts as expired.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (left <= 0) {
                return false;
            }
            // With no pipe the second entry is left out and only the socket is polled.
            pollfd fds[2] = {{c_->fd, events, 0}, {give_up_.fd(), POLLIN, 0}};
            const int n = ::poll(fds, give_up_.fd() >= 0 ? 2 : 1, static_cast<int>(left));
            if (n < 0 && errno != EINTR) {
                throw cloud_failure("cloud store: waiting for " + at_.where + ": " + std::strerror(errno));
            }
            // An error or hang-up counts as ready too; the read or write that follows reports it.
            // When only the signal woke the poll, the loop comes round and the check at its top
            // throws.
            if (n > 0 && fds[0].revents != 0) {
                return true;
            }
        }
    }
    void check_not_given_up() const {
        if (give_up_.raised()) {
            throw cloud_failure("cloud store: " + at_.where + ": given up, the game is closing");
        }
    }
    std::string seconds_text() const {
        char text[32];
        std::snprintf(text, sizeof text, "%g s", at_.timeout_seconds);
        return text;
    }

    [[noreturn]] void lost() {
        throw cloud_failure("cloud store: lost " + at_.where + ": " + (c_->errstr[0] ? c_->errstr : "closed"));
    }

    struct context_closer {
        void operator()(redisContext* c) const { redisFree(c); }
    };

    // References into the backend, which therefore has to outlive the session; sessions are locals
    // of its calls.
    const endpoint& at_;
    const give_up_signal& give_up_;
    std::unique_ptr<redisContext, context_closer> c_;
    redis_reply_bounds bounds_;
};

class redis_cloud_backend : public cloud_backend {
public:
    explicit redis_cloud_backend(endpoint at) : at_(std::move(at)) {}

    cloud_fields read(const std::string& class_name, const secret& object_id) override {
        session s(at_, give_up_);
        reply r = s.command({"HGETALL", key(class_name, object_id)});
        if (r->type != REDIS_REPLY_ARRAY) {
            throw cloud_failure("cloud store: " + at_.where + " answered HGETALL with no list");
        }
        cloud_fields out;
        // HGETALL answers with names and values in turn, so two fields make four elements. A
        // missing key gives an empty list, which found_or_fail turns into a failure.
        for (std::size_t i = 0; i + 1 < r->elements; i += 2) {
            const redisReply* name = r->element[i];
            const redisReply* value = r->element[i + 1];
            out.emplace(std::string(name->str, name->len),
                        value->type == REDIS_REPLY_NIL ? cloud_value{} : parse_value(value->str, value->len));
        }
        return found_or_fail(std::move(out), class_name);
    }

    void add(const std::string& class_name, const secret& object_id,
             const std::map<std::string, std::int64_t>& amounts) override {
        // Nothing to add, so no connection is opened and a server that is down goes unnoticed.
        if (amounts.empty()) {
            return;
        }
        session s(at_, give_up_);
        std::vector<std::vector<std::string>> commands;
        for (const auto& [name, amount] : amounts) {
            commands.push_back({"HINCRBY", key(class_name, object_id), name, std::to_string(amount)});
        }
        s.atomically(commands);
    }

    void put(const std::string& class_name, const secret& object_id, const std::map<std::string, std::int64_t>& values,
             const std::map<std::string, std::int64_t>& defaults) override {
        session s(at_, give_up_);
        std::vector<std::vector<std::string>> commands;
        for (const auto& [name, v] : values) {
            commands.push_back({"HSET", key(class_name, object_id), name, std::to_string(v)});
        }
        // Queued after the values, so a name in both maps keeps its value: HSETNX finds the field
        // already set. Redis creates the hash at the first field written, which is why a missing
        // record needs no step of its own.
        for (const auto& [name, v] : defaults) {
            commands.push_back({"HSETNX", key(class_name, object_id), name, std::to_string(v)});
        }
        s.atomically(commands);
    }

    // Called while other threads are inside read, add or put; it does not wait for them, and there
    // is no way to undo it.
    void give_up() override { give_up_.raise(); }

    std::string describe() const override { return at_.where; }

private:
    static std::string key(const std::string& class_name, const secret& object_id) {
        return class_name + ":" + object_id.reveal();
    }

    endpoint at_;
    give_up_signal give_up_;
};

} // namespace

std::unique_ptr<cloud_backend> make_redis_cloud_backend(const redis_address& address) {
    endpoint at;
    // Assigns just the settings part of the endpoint; the name used in messages is built next from
    // host and port, leaving out the login.
    static_cast<redis_address&>(at) = address;
    at.where = "the Redis cloud store at " + address.host + ":" + std::to_string(address.port);
    return std::make_unique<redis_cloud_backend>(std::move(at));
}

} // namespace wj
