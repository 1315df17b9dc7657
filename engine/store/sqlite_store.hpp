#pragma once
// The key-value store's file: one SQLite database holding a table of keys and integers.

#include "engine/core/kv_store.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace wj {

/// A store file (with its write-ahead log) larger than this is not ours to read: a few records
/// take a few kilobytes.
constexpr std::uintmax_t max_store_file_bytes = 4u << 20;

/// How long the store's records must last. A folder the session removes as it ends (a fresh data
/// folder) is read by no later session, so its saves need not outlast a crash of the machine:
/// they skip the syncs to the disk (the journal still leaves either the old records or the new
/// ones if the process is killed). Every other store syncs each save before it reports it done.
enum class store_keeping { past_a_crash, this_session_only };

/// A backend on the SQLite file at `path`, created at the first save when missing. Every way
/// the file can fail to load says so in one line to `log`, naming the file:
/// - not a database, damaged or truncated: kept aside byte for byte as `path.corrupt-N`, and
///   the store starts empty and writable;
/// - written by a newer format, or past max_store_file_bytes: left untouched and never written;
///   what can be read of a newer format is used;
/// - locked by another program, read-only, not a file, or unreadable: what can be read is used,
///   and saves keep trying;
/// - the file or one of its companions (`-journal`, `-wal`, `-shm`) a link, a folder or a device:
///   never opened, nor anything it leads to; saves keep trying, and write once it is a plain file
///   or gone (the folder holding them may be a link);
/// - one value that is not a 32-bit integer: that key alone is left out, and no save writes over
///   it.
/// Saves merge the changes into the file in one transaction (kv_backend::save) and throw
/// std::runtime_error, naming the file, when they fail. A save that finds the file deleted since
/// the last one writes it anew with every record it knows; one that finds another file in its
/// place merges into that one. It says which in one line to `save_log` (called on the store's
/// writer thread; standard error when empty).
std::unique_ptr<kv_backend> open_sqlite_store(const std::string& path, std::function<void(std::string_view)> log,
                                              std::function<void(std::string_view)> save_log = {},
                                              store_keeping keeping = store_keeping::past_a_crash);

} // namespace wj
