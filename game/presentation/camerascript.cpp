#include "presentation/camerascript.hpp"

#include "platform/tweens.hpp"
#include "presentation/own_part.hpp"

namespace wj {

void camerascript::on_first_frame() {
    // The routine's first wait comes before it needs the camera.
    start(change());
    cam = own_part<camera>(*this, "camerascript", "camera");
}

routine camerascript::change() {
    co_await wait_realtime(10.0);
    const colour* cycle[] = {&color1, &color2, &color3, &color4, &color5};
    if (counter >= 0 && counter < 5 && cam != nullptr) {
        // Three seconds of fade in a ten-second step: the steps never overlap.
        tween_background(*cam, *cycle[counter], 3.0f);
    }
    counter = counter == 4 ? 0 : counter + 1;
    start(change());
}

} // namespace wj
