#include "engine/services/cloud_backends.hpp"

#include <hiredis/hiredis.h>

#include <charconv>
#include <sys/time.h>
#include <vector>

namespace wj {

namespace {

timeval to_timeval(double seconds) {
    timeval tv{};
    tv.tv_sec = static_cast<decltype(tv.tv_sec)>(seconds);
    tv.tv_usec = static_cast<decltype(tv.tv_usec)>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
    return tv;
}

struct reply_deleter {
    void operator()(redisReply* r) const { freeReplyObject(r); }
};
using reply = std::unique_ptr<redisReply, reply_deleter>;

// A hash value is text; one that reads wholly as a 64-bit integer is an integer.
cloud_value parse_value(const char* s, std::size_t n) {
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s, s + n, v);
    if (n > 0 && ec == std::errc() && end == s + n) {
        return v;
    }
    return std::string(s, n);
}

class session {
public:
    session(const std::string& host, int port, double timeout, const std::string& where) : where_(where) {
        c_ = redisConnectWithTimeout(host.c_str(), port, to_timeval(timeout));
        if (c_ == nullptr || c_->err != 0) {
            const std::string why = c_ ? c_->errstr : "out of memory";
            redisFree(c_);
            c_ = nullptr;
            throw cloud_failure("cloud store: cannot reach " + where_ + ": " + why);
        }
        // Commands give up as quickly as connecting does: a stalled server must not hang a worker.
        redisSetTimeout(c_, to_timeval(timeout));
    }
    ~session() { redisFree(c_); }
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    void append(const std::vector<std::string>& args) {
        std::vector<const char*> argv;
        std::vector<std::size_t> lens;
        for (const auto& a : args) {
            argv.push_back(a.data());
            lens.push_back(a.size());
        }
        if (redisAppendCommandArgv(c_, static_cast<int>(argv.size()), argv.data(), lens.data()) != REDIS_OK) {
            fail();
        }
    }
    reply next() {
        void* r = nullptr;
        if (redisGetReply(c_, &r) != REDIS_OK || r == nullptr) {
            fail();
        }
        reply out(static_cast<redisReply*>(r));
        if (out->type == REDIS_REPLY_ERROR) {
            throw cloud_failure("cloud store: " + where_ + " refused: " + std::string(out->str, out->len));
        }
        return out;
    }
    reply command(const std::vector<std::string>& args) {
        append(args);
        return next();
    }
    // Runs the commands as one transaction.
    void atomically(const std::vector<std::vector<std::string>>& commands) {
        append({"MULTI"});
        for (const auto& c : commands) {
            append(c);
        }
        append({"EXEC"});
        for (std::size_t i = 0; i < commands.size() + 1; ++i) {
            next(); // "OK", then "QUEUED" for each
        }
        reply done = next();
        if (done->type != REDIS_REPLY_ARRAY) {
            throw cloud_failure("cloud store: " + where_ + " dropped a transaction");
        }
        for (std::size_t i = 0; i < done->elements; ++i) {
            if (done->element[i]->type == REDIS_REPLY_ERROR) {
                throw cloud_failure("cloud store: " + where_ + " refused: " + done->element[i]->str);
            }
        }
    }

private:
    [[noreturn]] void fail() { throw cloud_failure("cloud store: lost " + where_ + ": " + c_->errstr); }

    redisContext* c_ = nullptr;
    std::string where_;
};

class redis_cloud_backend : public cloud_backend {
public:
    redis_cloud_backend(std::string host, int port, double timeout)
        : host_(std::move(host)), port_(port), timeout_(timeout),
          where_("the Redis cloud store at " + host_ + ":" + std::to_string(port_)) {}

    cloud_fields read(const std::string& class_name, const secret& object_id) override {
        session s = connect();
        reply r = s.command({"HGETALL", key(class_name, object_id)});
        if (r->type != REDIS_REPLY_ARRAY) {
            throw cloud_failure("cloud store: " + where_ + " answered HGETALL with no list");
        }
        cloud_fields out;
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
        if (amounts.empty()) {
            return;
        }
        session s = connect();
        std::vector<std::vector<std::string>> commands;
        for (const auto& [name, amount] : amounts) {
            commands.push_back({"HINCRBY", key(class_name, object_id), name, std::to_string(amount)});
        }
        s.atomically(commands);
    }

    void put(const std::string& class_name, const secret& object_id, const std::map<std::string, std::int64_t>& values,
             const std::map<std::string, std::int64_t>& defaults) override {
        session s = connect();
        std::vector<std::vector<std::string>> commands;
        for (const auto& [name, v] : values) {
            commands.push_back({"HSET", key(class_name, object_id), name, std::to_string(v)});
        }
        for (const auto& [name, v] : defaults) {
            commands.push_back({"HSETNX", key(class_name, object_id), name, std::to_string(v)});
        }
        s.atomically(commands);
    }

    std::string describe() const override { return where_; }

private:
    session connect() const { return session(host_, port_, timeout_, where_); }
    static std::string key(const std::string& class_name, const secret& object_id) {
        return class_name + ":" + object_id.reveal();
    }

    std::string host_;
    int port_;
    double timeout_;
    std::string where_;
};

} // namespace

std::unique_ptr<cloud_backend> make_redis_cloud_backend(const std::string& host, int port,
                                                        double connect_timeout_seconds) {
    return std::make_unique<redis_cloud_backend>(host, port, connect_timeout_seconds);
}

} // namespace wj
