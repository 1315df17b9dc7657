#pragma once
// The rules a run is played under, as one short text: a run replays to its score only under the
// rules it was played under, so a run file carries this and a replay under other rules refuses it.

#include <string>

namespace wj {

class tuning_table;

/// Raised whenever a rule written in code changes how a run plays (what scores, what ends a run,
/// how the course is laid out), so runs played before the change are told apart.
constexpr int rules_code_version = 2;

/// "CODE-DIGEST": the code's number and a digest (64-bit FNV-1a, in hex) of the effective rule
/// values: every tuned number in force, by name (the table after any --set, so a run under
/// changed numbers has rules of its own), and the scenes and templates of `assets_dir` as parsed.
/// Values are digested, not files: a file's layout, spacing, key order or comments change
/// nothing, a changed value does. Throws json_file_error on a file it cannot read.
std::string rules_version(const std::string& assets_dir, const tuning_table& tuning);
/// The rules version of the shipped numbers, `assets_dir`/tuning.json as it is (what --verify
/// and the board accept). Throws json_file_error or tuning_error.
std::string shipped_rules_version(const std::string& assets_dir);

} // namespace wj
