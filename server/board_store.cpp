#include "server/board_store.hpp"

#include <hiredis/hiredis.h>

#include <cstdio>
#include <ctime>

namespace wj::board {

namespace {

// Claims the run's identity and ranks it, in one step, so two servers taking the same run at
// once keep only the first, and a run is on the board exactly when its id is answered.
//   KEYS: the identity's key, the id counter, the all-time board, the day's board
//   ARGV: the runs' key prefix, name, score, run text, day ("" for none), "1" to rank on the day
constexpr const char* store_script = R"lua(
local id = redis.call('GET', KEYS[1])
if id then
  return {0, id, -1}
end
local seq = redis.call('INCR', KEYS[2])
id = tostring(seq)
redis.call('SET', KEYS[1], id)
redis.call('HSET', ARGV[1] .. id, 'name', ARGV[2], 'score', ARGV[3], 'run', ARGV[4], 'daily', ARGV[5])
local order = tonumber(ARGV[3]) * 4294967296 + (4294967295 - (seq % 4294967296))
redis.call('ZADD', KEYS[3], order, id)
if ARGV[5] ~= '' then
  redis.call('ZADD', KEYS[4], order, id)
end
local board = KEYS[3]
if ARGV[6] == '1' then
  board = KEYS[4]
end
return {1, id, redis.call('ZREVRANK', board, id)}
)lua";

// The longest text the board reads back from Redis: a run file's limit and a little.
constexpr std::size_t longest_reply_text = (std::size_t{1} << 20) + 1024;

std::string text_of(const redisReply* r) {
    if (!r || (r->type != REDIS_REPLY_STRING && r->type != REDIS_REPLY_STATUS) || r->len > longest_reply_text) {
        throw board_store_error("redis: an answer of the wrong kind");
    }
    return std::string(r->str, r->len);
}

std::int64_t number_of(const redisReply* r) {
    if (r && r->type == REDIS_REPLY_INTEGER) {
        return r->integer;
    }
    const std::string t = text_of(r);
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (t.empty() || *end != '\0') {
        throw board_store_error("redis: a number that is not one");
    }
    return v;
}

} // namespace

// One run with its fields (its text no longer than a body's 1 MiB), or a page of the board (at most
// 100 ids), with room to spare.
const redis_reply_limits board_store::reply_limits{longest_reply_text + 1024, 128, "the board"};

board_store::board_store(redis_endpoint at) : at_(std::move(at)), link_(at_, reply_limits) {}

redis_reply board_store::command(const std::vector<std::string>& args) const {
    redis_reply r = link_.exchange(args);
    if (r->type == REDIS_REPLY_ERROR) {
        throw board_store_error("redis: a command was refused");
    }
    return r;
}

std::string board_store::board_key(const std::string& daily) const {
    return at_.prefix + (daily.empty() ? std::string("all") : "daily:" + daily);
}

bool board_store::holds(const std::string& identity) const {
    return number_of(command({"EXISTS", at_.prefix + "same:" + identity}).get()) != 0;
}

std::int64_t board_store::count_run_from(const std::string& address) const {
    const std::string key = at_.prefix + "rate:" + address + ":" + std::to_string(std::time(nullptr) / 60);
    const std::int64_t n = number_of(command({"INCR", key}).get());
    if (n == 1) {
        command({"EXPIRE", key, "120"});
    }
    return n;
}

stored_run board_store::store(const std::string& identity, const std::string& name, std::int64_t score,
                              const std::string& run_text, const std::string& daily, bool rank_daily) const {
    redis_reply r = command({"EVAL", store_script, "4", at_.prefix + "same:" + identity, at_.prefix + "seq",
                             board_key(""), board_key(daily.empty() ? "none" : daily), at_.prefix + "run:", name,
                             std::to_string(score), run_text, daily, rank_daily ? "1" : "0"});
    const redisReply* a = r.get();
    if (a->type != REDIS_REPLY_ARRAY || a->elements != 3) {
        throw board_store_error("redis: an answer of the wrong kind");
    }
    stored_run out;
    out.fresh = number_of(a->element[0]) == 1;
    out.id = text_of(a->element[1]);
    out.rank = a->element[2]->type == REDIS_REPLY_INTEGER ? a->element[2]->integer + 1 : 0;
    return out;
}

std::vector<board_entry> board_store::top(const std::string& daily, int limit) const {
    redis_reply ids = command({"ZREVRANGE", board_key(daily), "0", std::to_string(limit - 1)});
    const redisReply* a = ids.get();
    if (a->type != REDIS_REPLY_ARRAY || a->elements > static_cast<std::size_t>(limit)) {
        throw board_store_error("redis: an answer of the wrong kind");
    }
    std::vector<board_entry> out;
    for (std::size_t i = 0; i < a->elements; ++i) {
        board_entry e;
        e.rank = static_cast<std::int64_t>(i) + 1;
        e.id = text_of(a->element[i]);
        redis_reply fields = command({"HMGET", at_.prefix + "run:" + e.id, "name", "score"});
        const redisReply* f = fields.get();
        if (f->type != REDIS_REPLY_ARRAY || f->elements != 2 || f->element[0]->type == REDIS_REPLY_NIL) {
            continue;
        }
        e.name = text_of(f->element[0]);
        e.score = number_of(f->element[1]);
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<run_entry> board_store::run(const std::string& id) const {
    redis_reply fields = command({"HMGET", at_.prefix + "run:" + id, "name", "score", "run", "daily"});
    const redisReply* f = fields.get();
    if (f->type != REDIS_REPLY_ARRAY || f->elements != 4 || f->element[0]->type == REDIS_REPLY_NIL) {
        return std::nullopt;
    }
    run_entry e;
    e.name = text_of(f->element[0]);
    e.score = number_of(f->element[1]);
    e.run = text_of(f->element[2]);
    redis_reply rank = command({"ZREVRANK", board_key(""), id});
    const redisReply* r = rank.get();
    e.rank = r->type == REDIS_REPLY_INTEGER ? r->integer + 1 : 0;
    return e;
}

std::uint64_t daily_seed(const std::string& date) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : "walljump daily " + date) {
        h = (h ^ c) * 0x100000001b3ULL;
    }
    return h;
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
    return text;
}

} // namespace wj::board
