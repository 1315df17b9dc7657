// Feeds arbitrary bytes to the reader of --replay files. A recording it accepts must replay:
// a step that --dt would take (above 0, at most a quarter of a second) and presses at frames of
// 0 or more on finite points.

#include "app/recording.hpp"
#include "fuzz/scratch.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = wj::fuzz::write_scratch("run.txt", wj::fuzz::as_text(data, size));
    try {
        const wj::recording r = wj::read_recording(path);
        if (!(r.dt > 0.0f && r.dt <= 0.25f)) {
            std::abort();
        }
        for (const auto& p : r.presses) {
            if (p.frame < 0 || !std::isfinite(p.at.x) || !std::isfinite(p.at.y)) {
                std::abort();
            }
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
