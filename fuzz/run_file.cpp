// Feeds arbitrary bytes to the run-file reader, the one a board's server runs on every submitted
// run. A run it accepts must be one the game can replay (the shipped step, presses in order within
// the longest run, finite points) and must write out and read back to the very same run.

#include "app/run_file.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const wj::run_record r = wj::parse_run_file("run.txt", text);
        std::int64_t last = 0;
        for (const auto& p : r.presses) {
            if (p.step < last || p.step > wj::longest_run_steps || !std::isfinite(p.at.x) || !std::isfinite(p.at.y)) {
                std::abort();
            }
            last = p.step;
        }
        if (!r.name.empty() && !wj::valid_player_name(r.name)) {
            std::abort();
        }
        const std::string written = wj::run_file_text(r);
        if (wj::run_file_text(wj::parse_run_file("again.txt", written)) != written) {
            std::abort();
        }
    } catch (const wj::run_file_error&) {
    }
    return 0;
}
