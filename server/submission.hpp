#pragma once
// The body of a submitted run, read and checked before anything is replayed:
//   {"name": NAME, "score": N, "run": TEXT}            and optionally "daily": true
// A body that is not that JSON, a bad name, a score out of range or a run file that does not
// parse is refused with 400 and the reason.

#include "app/run_file.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace wj::board {

/// The most a body may be; a longer one is refused with 413 before it is read whole.
constexpr std::size_t body_limit = std::size_t{1} << 20;
/// The highest score a submission may claim (2^21: the board orders by score, then by the time
/// of submission, in one number of a sorted set).
constexpr std::int64_t highest_score = std::int64_t{1} << 21;

struct submission {
    std::string name;
    std::int64_t score = 0;
    bool daily = false; // for today's board: the run must start from today's start
    run_record run;     // the run as read, the body's name in it
};

struct refusal {
    int status = 400;
    std::string error;
};

/// Reads a submitted body. Never throws.
std::variant<submission, refusal> read_submission(std::string_view body);

} // namespace wj::board
