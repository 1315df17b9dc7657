#pragma once
// The session in a window: the window loop, the advert cards and the pause cover on its top
// layer, and the sound output. The desktop drives it in a loop; the page, one frame per
// animation frame of the browser.

#include "app/frame_stats.hpp"

#include <chrono>
#include <memory>

namespace wj {

class session;
class window_loop;
class sound_device;

class window_run {
public:
    /// `pause_when_away`: the window going to the background pauses the run (the desktop); a
    /// page whose browser stops its frames while hidden passes false.
    window_run(session& s, bool pause_when_away);
    ~window_run();
    window_run(const window_run&) = delete;
    window_run& operator=(const window_run&) = delete;

    /// One window frame: steps as real time demands, draws; false once the game is over.
    bool frame();
    /// With --frame-stats: the frame times so far, to standard error.
    void report_frame_stats() const;

private:
    void open_sound();
    void pause_sound_as_needed();

    session& s_;
    std::unique_ptr<window_loop> loop_;
    std::unique_ptr<sound_device> sound_;
    bool sound_opened_ = false;
    bool drawn_ = false;
    frame_stats stats_;
    std::chrono::steady_clock::time_point began_;
};

/// Sets up the process for a window before any thread starts: what the platform's window
/// system would read at its start and the game never needs.
void prepare_for_a_window();

/// Window mode: a window_run driven until the game is over.
int run_window(session& s);

} // namespace wj
