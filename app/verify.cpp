// --verify: a run file replayed alone, its score printed or the run refused with why.

#include "app/run_replay.hpp"

#include "engine/core/json_file.hpp"

#include <cstdio>
#include <exception>

namespace wj {

namespace {

// The line of the file where the line number `index` (from 0) of those starting with `key`
// stands.
int line_of(std::string_view text, std::string_view key, std::size_t index) {
    int line = 0;
    std::size_t start = 0;
    std::size_t seen = 0;
    while (start < text.size()) {
        ++line;
        // The && leaves seen alone on lines without the key, so index 2 passes over two matches
        // and returns the line of the third.
        if (text.compare(start, key.size(), key) == 0 && seen++ == index) {
            return line;
        }
        const std::size_t end = text.find('\n', start);
        start = end == std::string_view::npos ? text.size() : end + 1;
    }
    // With too few matches this is the number of the last line, or 0 for an empty text.
    return line;
}

} // namespace

// Returns 0 with the cause and score on stdout, or 1 with the reason on stderr; exceptions thrown
// on the way become 1 too.
int verify_run_file(const std::string& path, const std::string& assets_dir) {
    try {
        const std::string text = read_file_text(path, run_file_limit);
        const run_record r = parse_run_file(path, text);
        run_replayer replayer(assets_dir);
        if (r.rules != replayer.rules()) {
            std::fprintf(stderr, "walljump: %s:%d: the run was played under other rules (this game's are %s)\n",
                         path.c_str(), line_of(text, "rules ", 0), replayer.rules().c_str());
            return 1;
        }
        const run_outcome out = replayer.replay(r);
        if (!out.ended) {
            std::fprintf(stderr, "walljump: %s: the run does not end within 30 minutes of game time\n", path.c_str());
            return 1;
        }
        // Steps count from 0: a run of 100 steps ends at step 99, so a press at step 100 is
        // refused. Checking only the last press relies on the presses being in step order.
        if (!r.presses.empty() && r.presses.back().step >= out.steps) {
            std::size_t first_after = 0;
            // Needs no bounds check, as the last press is already known to stop the loop.
            while (r.presses[first_after].step < out.steps) {
                ++first_after;
            }
            std::fprintf(stderr, "walljump: %s:%d: a press after the run ended (at step %lld)\n", path.c_str(),
                         line_of(text, "press ", first_after), static_cast<long long>(out.steps - 1));
            return 1;
        }
        std::printf("run_end %s at step %lld\n%d\n", out.cause.c_str(), static_cast<long long>(out.steps - 1),
                    out.score);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "walljump: %s\n", e.what());
        return 1;
    }
}

} // namespace wj
