#pragma once
// What walljump-server answers, apart from how the bytes travel: the board's API under /api/ and
// the page's files from the web folder.
//   POST /api/runs                   a run, checked, replayed, ranked
//   GET  /api/board?limit=N[&daily=1] the top of the all-time board, or of today's
//   GET  /api/runs/ID                a board entry's run with its name, score and rank
//   GET  /api/daily                  today's start

#include "app/run_file.hpp"
#include "server/board_store.hpp"
#include "server/replay_pool.hpp"

#include <cstdint>
#include <string>

namespace wj::board {

struct api_settings {
    redis_endpoint redis;
    std::string web_dir;
    std::string rules;   // the rules version runs must be played under
    int rate_limit = 60; // runs a minute from one address; 0: no limit
};

struct api_request {
    std::string method;
    std::string target; // path and query
    std::string body;
    std::string address; // the client's
};

struct api_response {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
};

class api {
public:
    api(api_settings settings, replay_pool& pool);
    /// Thread-safe: each calling thread keeps its own Redis connection.
    api_response handle(const api_request& r) const;

private:
    api_response submit(const api_request& r) const;
    api_response board(const std::string& query) const;
    api_response run(const std::string& id) const;
    api_response daily() const;
    api_response file(const std::string& path) const;
    board_store& store() const;

    api_settings settings_;
    replay_pool& pool_;
};

/// The key that tells one run from another: the same start and the same presses, whatever the
/// name (two 64-bit digests of the run without its name, in hex).
std::string run_identity(const run_record& r);

} // namespace wj::board
