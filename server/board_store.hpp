#pragma once
// The board in Redis: one sorted set of run ids for all time and one for each day, ordered by
// score and then by the time of submission, the runs beside them as hashes, and the count of
// runs each address sent this minute. The server keeps no state of its own, so any number of
// servers on one Redis serve one board. Every command goes as an argument vector (nothing from
// a request is ever spliced into a command), every reply is bounded by what the board asks for
// while it arrives (server/redis_link.hpp) and then checked for its type.

#include "server/redis_link.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wj::board {

struct board_entry {
    std::int64_t rank = 0; // from 1
    std::string name;
    std::int64_t score = 0;
    std::string id;
};

struct stored_run {
    bool fresh = false; // false: the same run was on the board already
    std::string id;
    std::int64_t rank = 0;
};

struct run_entry {
    std::string name;
    std::int64_t score = 0;
    std::string run;
    std::int64_t rank = 0;
};

/// One connection; one for each thread that serves requests.
class board_store {
public:
    explicit board_store(redis_endpoint at);

    /// True when a run of this identity is on the board already.
    bool holds(const std::string& identity) const;
    /// Counts one run from `address` in the current minute and returns the count so far.
    std::int64_t count_run_from(const std::string& address) const;
    /// Puts the run on the all-time board, and on `daily` (a day, "YYYY-MM-DD") when not empty;
    /// the first run of an identity keeps it. The rank is on the daily board when `rank_daily`.
    stored_run store(const std::string& identity, const std::string& name, std::int64_t score,
                     const std::string& run_text, const std::string& daily, bool rank_daily) const;
    /// The top `limit` of the all-time board, or of the day's.
    std::vector<board_entry> top(const std::string& daily, int limit) const;
    std::optional<run_entry> run(const std::string& id) const;

    /// The most a reply to the board holds: a page of the board's ids, or one run with its fields.
    static const redis_reply_limits reply_limits;

private:
    redis_reply command(const std::vector<std::string>& args) const;
    std::string board_key(const std::string& daily) const;

    redis_endpoint at_;
    mutable redis_link link_;
};

/// The day's start for the daily board: a seed derived from the date ("YYYY-MM-DD").
std::uint64_t daily_seed(const std::string& date);
/// Today's date on the server's clock, in UTC.
std::string today();

} // namespace wj::board
