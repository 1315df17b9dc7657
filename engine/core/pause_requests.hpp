#pragma once
// Where a pause asked for by the game (its pause control) goes: the session that drives the
// world. One receiver for the process; none set, a request is only logged.

#include <functional>
#include <string_view>

namespace wj {

void set_pause_receiver(std::function<void(std::string_view reason)> receiver);

/// The store key that holds the player's sound choice (1: muted).
inline constexpr std::string_view muted_key = "muted";

} // namespace wj
