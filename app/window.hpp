#pragma once
// The session in a window: the window loop, the advert cards and the pause cover on its top
// layer, and the sound output. The desktop drives it in a loop; the page, one frame per
// animation frame of the browser.

#include "app/frame_stats.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace wj {

class session;
class window_loop;
class video_start;
class sound_device;
struct options;

class window_run {
public:
    /// `pause_when_away`: the window going to the background pauses the run (the desktop); a
    /// page whose browser stops its frames while hidden passes false.
    window_run(session& s, bool pause_when_away, video_start* started = nullptr);
    ~window_run();
    window_run(const window_run&) = delete;
    window_run& operator=(const window_run&) = delete;

    /// One window frame: steps as real time demands, draws; false once the game is over.
    bool frame();
    /// With --frame-stats: the frame times so far, to standard error.
    void report_frame_stats() const;

    /// The name entry of the online board, while it is open: what has been typed so far.
    const std::optional<std::string>& name_entry() const { return name_entry_; }

private:
    void open_sound();
    void pause_sound_as_needed();
    void type(const std::string& text);

    session& s_;
    std::unique_ptr<window_loop> loop_;
    std::unique_ptr<sound_device> sound_;
    bool sound_opened_ = false;
    bool drawn_ = false;
    frame_stats stats_;
    std::chrono::steady_clock::time_point began_;
    std::optional<std::string> name_entry_;
};

/// Sets up the process for a window before any thread starts: what the platform's window
/// system would read at its start and the game never needs.
void prepare_for_a_window();

/// SDL's video started beside the session's own start, when a window will be asked for with
/// these options; null when the window will not open (run_window then says why) or the
/// platform starts its video where it opens the window.
std::unique_ptr<video_start> start_video_beside(const options& o);

/// Window mode: a window_run driven until the game is over. `started`: from start_video_beside.
int run_window(session& s, video_start* started = nullptr);

} // namespace wj
