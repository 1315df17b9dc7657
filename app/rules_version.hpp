#pragma once
// The rules a run is played under, as one short text: a run replays to its score only under the
// rules it was played under, so a run file carries this and a replay under other rules refuses it.

#include <string>

namespace wj {

/// Raised whenever a rule written in code changes how a run plays (what scores, what ends a run,
/// how the course is laid out), so runs played before the change are told apart.
constexpr int rules_code_version = 1;

/// "CODE-DIGEST": the code's number and a digest (64-bit FNV-1a, in hex) of the effective rule
/// values, the scenes and templates of `assets_dir` as parsed (so a file's layout, spacing or key
/// order changes nothing, a changed value does). Throws json_file_error on a file it cannot read.
std::string rules_version(const std::string& assets_dir);

} // namespace wj
