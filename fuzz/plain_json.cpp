// Feeds arbitrary bytes to the quick JSON reader beside the parser: whatever the quick reader
// reads, the parser must read too, to the same tree to the last number's kind. Giving a text
// up to the parser is always allowed.

#include "engine/core/plain_json.hpp"
#include "fuzz/scratch.hpp"
#include "tests/support/same_json.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(wj::fuzz::as_text(data, size));
    const std::optional<nlohmann::json> quick = wj::read_plain_json(text);
    if (!quick) {
        return 0;
    }
    nlohmann::json parsed;
    try {
        parsed = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        std::abort();
    }
    if (!wj::testing::json_tree_difference(*quick, parsed).empty()) {
        std::abort();
    }
    return 0;
}
