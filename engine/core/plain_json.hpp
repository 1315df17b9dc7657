#pragma once
// A quick reader for the plain JSON the game's own files are written in (scenes, templates, art
// and sound definitions, all read before the first frame). It builds exactly the tree
// nlohmann's parser builds, at a fraction of the cost, but knows only the common forms: for
// anything else (a \u escape, a number whose conversion would fail, nesting deeper than a file
// of ours goes, a fault) it gives up, and the caller reads the text with the full parser, whose
// tree and messages are then the answer.

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace wj {

/// The tree of `text` when it is plain JSON; nullopt when the full parser must read it.
std::optional<nlohmann::json> read_plain_json(std::string_view text);

} // namespace wj
