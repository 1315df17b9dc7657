#pragma once
// The signals that ask the game to end (a terminal closed, a logout, kill, Ctrl-C, Ctrl-\): the
// handler only notes the signal, and the main loop, window or headless, leaves at the end of its
// frame through the same door as a quit, so the records are saved before the process ends.

namespace wj {

/// Catches SIGTERM, SIGINT, SIGHUP and SIGQUIT for the rest of the process, and ignores SIGPIPE.
/// A second signal of the same kind while the game saves ends it at once.
void catch_stop_signals();
/// The signal caught, or 0 while none has come.
int stop_signal_caught();

} // namespace wj
