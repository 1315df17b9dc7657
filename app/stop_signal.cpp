#include "app/stop_signal.hpp"

#include <csignal>
#include <initializer_list>
#include <signal.h>

namespace wj {

namespace {

// Process-wide by nature: a signal is sent to the process, not to one of its worlds, and a
// handler may touch nothing but a flag of this type.
volatile std::sig_atomic_t caught = 0;

extern "C" void note_stop_signal(int signal) {
    caught = signal;
}

} // namespace

void catch_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = note_stop_signal;
    sigemptyset(&sa.sa_mask);
    // Restarted calls: a frame blocked on writing its trace to a pipe finishes the write and then
    // sees the flag. Reset to the default after the first: the player's second Ctrl-C is final.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        ::sigaction(signal, &sa, nullptr);
    }
    // A trace piped into a reader that went away, or a server that hung up, is then a write that
    // fails (and ends the run, records saved) rather than an end without a word.
    ::signal(SIGPIPE, SIG_IGN);
}

int stop_signal_caught() {
    return caught;
}

} // namespace wj
