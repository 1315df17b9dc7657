// Feeds arbitrary text to the reader of a link's run (what a page opened at `#run=...` reads).
// A run it accepts must be one the game can replay, must write back to the very same link, and
// must read the same as its run file.

#include "app/run_link.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const wj::run_record r = wj::read_run_link(text);
        std::int64_t last = 0;
        for (const auto& p : r.presses) {
            if (p.step < last || p.step > wj::longest_run_steps || !std::isfinite(p.at.x) || !std::isfinite(p.at.y)) {
                std::abort();
            }
            last = p.step;
        }
        if (wj::run_link_text(r) != text) {
            std::abort();
        }
        const std::string file = wj::run_file_text(r);
        if (wj::run_file_text(wj::parse_run_file("link.txt", file)) != file) {
            std::abort();
        }
    } catch (const wj::run_file_error&) {
    }
    return 0;
}
