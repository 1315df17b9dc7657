#pragma once
// When the window's next frame may start: one frame a display refresh, whether or not the
// renderer's present waits for the screen. A renderer that claims to wait and does not (SDL's
// software renderer, some drivers) would otherwise present as fast as the machine allows.

namespace wj {

class frame_pacer {
public:
    /// After a frame that ended at `now` (seconds), on a display refreshing every `period`
    /// seconds: how long to rest before the next frame starts. A frame that ran late is not
    /// made up for with quicker ones.
    double rest_after(double now, double period);

private:
    double next_ = 0.0;
    bool started_ = false;
};

/// The period of a display refreshing `hz` times a second; 60 Hz when the display does not say.
double refresh_period(int hz);

} // namespace wj
