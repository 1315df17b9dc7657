#pragma once
// A run carried in a link: the page's address with `#run=TEXT`, where TEXT is the run file's
// content packed small and URL-safe, so a friend's page replays the very run.
//
// The packing (version 1), then base64url without padding:
//   byte    version (1)
//   varint  length of the rules version, then its characters
//   4 x u64 the random generator's state, little-endian
//   byte    flags: 1 the clock stood somewhere, 2 the run starts at speed 7 (else 9), 4 a name
//   [varint frame, f64 time]  the clock, when flag 1
//   [varint length, bytes]    the name, when flag 4
//   varint  the number of presses, then each: varint steps since the one before (the first: since
//           the run's start), f32 x, f32 y (little-endian bit patterns, so a press lands where it
//           landed)
// Every run has one spelling: a reader refuses trailing bytes, overlong numbers and stray bits.

#include "app/run_file.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace wj {

/// The most a link's run text may be (a 30-minute run of constant tapping fits).
constexpr std::size_t run_link_limit = 512 * 1024;

/// The run packed for a link: base64url, no padding.
std::string run_link_text(const run_record& r);
/// Reads a link's run text back; throws run_file_error "the link: reason" (never quoting it).
run_record read_run_link(std::string_view text);
/// The run text of an address whose fragment holds `run=...` (`index.html#run=TEXT`), or
/// an empty view when it holds none.
std::string_view run_link_in(std::string_view address);

} // namespace wj
