// Feeds arbitrary bytes to the reader of a submitted run's body, as the board's server reads
// every POST /api/runs. What it accepts must be a checked name, a score in range and a run that
// writes out and reads back to the same run; what it refuses is a 400 or a 413.

#include "server/submission.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto read = wj::board::read_submission(std::string_view(reinterpret_cast<const char*>(data), size));
    if (const auto* no = std::get_if<wj::board::refusal>(&read)) {
        if ((no->status != 400 && no->status != 413) || no->error.empty()) {
            std::abort();
        }
        return 0;
    }
    const auto& s = std::get<wj::board::submission>(read);
    if (!wj::valid_player_name(s.name) || s.run.name != s.name || s.score < 0 || s.score > wj::board::highest_score) {
        std::abort();
    }
    const std::string text = wj::run_file_text(s.run);
    if (wj::run_file_text(wj::parse_run_file("again", text)) != text) {
        std::abort();
    }
    return 0;
}
