#pragma once
// Replays run files headless, one after another, each alone from its own start: what --verify
// and the board's workers use. The scenes are read once; each replay builds a fresh world with
// a store in memory and no outside services, so a replay writes nothing anywhere.

#include "app/run_file.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace wj {

class component_registry;
class scene_library;
struct tuning;

/// How a replayed run came out.
struct run_outcome {
    bool ended = false;     // false: still going after the longest run a file may hold
    std::int32_t score = 0; // where the score stood when the run ended
    std::string cause;      // the trace's word for the end ("border", "missed_ring", ...)
    std::int64_t steps = 0; // the steps replayed, the last one the step the run ended in
};

class run_replayer {
public:
    /// Reads the scenes, the templates and the shipped tuning of `assets_dir` (throws on a fault,
    /// naming the file). Runs replay under the shipped numbers only.
    explicit run_replayer(const std::string& assets_dir);
    ~run_replayer();

    /// The rules version of these assets, their shipped numbers and this code.
    const std::string& rules() const { return rules_; }
    /// Replays `r` from its start until it ends (or runs past the longest run). The caller has
    /// checked its rules version. (A traced replay is the session's: --replay with --trace.)
    run_outcome replay(const run_record& r);

private:
    std::shared_ptr<component_registry> registry_;
    std::shared_ptr<scene_library> library_;
    std::shared_ptr<const tuning> tuning_;
    std::string rules_;
};

} // namespace wj

namespace wj {

/// What --verify does: replays the run file at `path` alone and prints its score as the last line
/// of standard output (0), or refuses it with the reason, naming the file and line (1).
int verify_run_file(const std::string& path, const std::string& assets_dir);

} // namespace wj
