#pragma once
// Where the game's pause and sound controls meet what drives the world. A pause the game asks
// for goes to one receiver for the process (the session); none set, the request is only logged.
// The sound choice lives in the key-value store under a key of its own.

#include <functional>
#include <string_view>

namespace wj {

/// The keys the game answers: Space or Enter (the button on screen, or a leap), P, M. The window
/// hands them over as they are; taps files and recordings name them.
enum class player_key { action, pause, mute };

void set_pause_receiver(std::function<void(std::string_view reason)> receiver);

/// The store key that holds the player's sound choice (1: muted).
inline constexpr std::string_view muted_key = "muted";

} // namespace wj
