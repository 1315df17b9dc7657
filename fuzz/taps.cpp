// Feeds arbitrary bytes to the reader of --taps files. Every press it accepts must be one the
// game can deliver: a frame of 0 or more at a finite point, or a tag to look up.

#include "app/recording.hpp"
#include "fuzz/scratch.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = wj::fuzz::write_scratch("taps.txt", wj::fuzz::as_text(data, size));
    try {
        for (const auto& p : wj::read_taps(path)) {
            if (p.frame < 0 || !std::isfinite(p.at.x) || !std::isfinite(p.at.y)) {
                std::abort();
            }
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
