#pragma once
// The browser's lasting storage: the data directory is a file system kept in IndexedDB, and
// what the game saves there is copied into IndexedDB at once.

#include "engine/core/kv_store.hpp"

#include <memory>

namespace wj {

/// Wraps a store backend whose file lies in the data directory: after each save, the data
/// directory is copied to IndexedDB (in the background; the next frame does not wait).
std::unique_ptr<kv_backend> keep_in_browser_storage(std::unique_ptr<kv_backend> backend);

} // namespace wj
