#pragma once
// The key-value store's file: one SQLite database holding a table of keys and integers.

#include "engine/core/kv_store.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace wj {

/// A backend on the SQLite file at `path` (created when missing). A file that cannot be read as
/// our store (not a database, damaged, truncated, or written by a newer format) is kept aside
/// as `path.corrupt-N`, one line naming both files goes to `log`, and the store starts empty.
/// Saves write everything in one transaction and throw std::runtime_error when they fail.
std::unique_ptr<kv_backend> open_sqlite_store(const std::string& path, std::function<void(std::string_view)> log);

} // namespace wj
