// Feeds arbitrary bytes to the tuning reader: the first line as NAME=VALUE changes (split at
// spaces, as --set gives them), the rest as the assets' tuning.json. A clean refusal or a table
// whose every number is in its range, nothing else.

#include "engine/core/tuning_table.hpp"
#include "fuzz/scratch.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(wj::fuzz::as_text(data, size));
    const std::size_t newline = text.find('\n');
    const std::string first = text.substr(0, newline);
    const std::string file = newline == std::string::npos ? std::string() : text.substr(newline + 1);
    std::vector<std::string> changes;
    for (std::size_t from = 0; from < first.size();) {
        const std::size_t space = std::min(first.find(' ', from), first.size());
        if (space > from) {
            changes.push_back(first.substr(from, space - from));
        }
        from = space + 1;
    }
    const std::string path = wj::fuzz::write_scratch("tuning.json", file);
    try {
        wj::tuning_table t = wj::tuning_table::load(path);
        wj::apply_changes(t, changes);
        for (const wj::tuning_parameter& p : t.parameters()) {
            if (!(p.value >= p.lowest && p.value <= p.highest)) {
                std::abort();
            }
        }
    } catch (const wj::tuning_error&) {
    }
    return 0;
}
