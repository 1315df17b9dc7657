#pragma once
// The browser's lasting storage: the stored records live in IndexedDB one entry a key, and each
// save merges the keys it changed into what every tab has stored (see app/web/pre.js).

#include "engine/core/kv_store.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace wj {

/// The records as the page read them before the game started, with those an earlier build's
/// page left in its own layout merged in by `rules` (a larger best, a newer key). Saves hand
/// the changed keys to the page, which merges them in the background: the frame never waits.
std::unique_ptr<kv_backend> open_browser_store(kv_merge_rules rules, std::function<void(std::string_view)> log);

/// Asks the page to read what every tab has stored; the answer comes with a later frame.
void ask_for_stored_records();
/// What was read or merged since the last call, once; nothing while a save of this tab is still
/// on its way (the read would be older than it).
std::optional<kv_values> stored_records_to_take_in();

} // namespace wj
