#pragma once
// Worker processes that replay submitted runs, each many in turn, each replay under a CPU-time
// limit. A worker that crashes or runs past its limit ends alone: it is replaced, and the
// request it was serving gets an answer that says so. The server never replays in its own
// process, so no run can take the server down.

#include <cstdint>
#include <memory>
#include <string>

namespace wj::board {

struct verdict {
    enum class kind {
        reached,         // the run ended: `score`, `steps`, `cause`
        no_end,          // still going after 30 minutes of game time
        press_after_end, // a press lies after the step the run ended in
        over_limit,      // the replay ran past its CPU-time limit
        failed,          // the worker crashed or could not be reached
    };
    kind what = kind::failed;
    std::int32_t score = 0;
    std::int64_t steps = 0;
    std::string cause;
};

class replay_pool {
public:
    /// Starts `workers` processes of `program --worker --assets ASSETS`.
    replay_pool(std::string program, std::string assets, int workers, int cpu_seconds_per_replay);
    ~replay_pool();
    /// Replays the run file text in a free worker (waiting for one); thread-safe.
    verdict replay(const std::string& run_text);
    /// The worker processes' ids (for tests that end one).
    std::string worker_ids() const;

private:
    struct state;
    std::unique_ptr<state> state_;
};

/// The worker's side: reads runs from standard input, replays each, answers on standard output,
/// until standard input closes. Returns the process's exit code.
int run_worker(const std::string& assets, int cpu_seconds_per_replay);

} // namespace wj::board
