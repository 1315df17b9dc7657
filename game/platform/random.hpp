#pragma once
// Random numbers from the engine's one generator; the engine seeds it, never the game.

namespace wj {

/// Uniform over the whole numbers lo to hi, both included.
int random_int(int lo, int hi);
/// Uniform over the closed range lo to hi: both ends can come out.
float random_float(float lo, float hi);

} // namespace wj
