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
    session& s_;
    std::unique_ptr<window_loop> loop_;
    std::unique_ptr<sound_device> sound_;
    frame_stats stats_;
    std::chrono::steady_clock::time_point began_;
};

/// Window mode: a window_run driven until the game is over.
int run_window(session& s);

} // namespace wj
