#pragma once
// Marks what ended the run while its end plays out: the ring that did it flashes where it stood,
// a missed ring at the foot of the screen (it ends the run only once it is out of sight), and a
// touched rim lights up. Presentation alone: it moves only itself and draws no random number.
//
// Its entity carries three sprites, in this order: the ring's far half (its border), its near
// half (the ring part) and the lit rim. The first two take their look from the ring itself.

#include "platform/display.hpp"
#include "platform/frame_loop.hpp"
#include "platform/math.hpp"
#include "platform/run_end.hpp"
#include "platform/scene_graph.hpp"

#include <string>
#include <vector>

namespace wj {

class run_end_mark : public component {
public:
    /// Seconds of flashing; then the ring stays, dimmer, below the board, its rim no longer lit.
    float flash_seconds = 1.6f;
    colour lit{1.0f, 0.3f, 0.3f, 1.0f};
    colour flash{1.0f, 1.0f, 1.0f, 1.0f};
    float rest_alpha = 0.6f;
    /// The lit rim over the ring's far half, at its top or its bottom.
    std::string rim_top_art = "rim_lit_top";
    std::string rim_bottom_art = "rim_lit_bottom";

    void on_first_frame() override;
    void on_frame() override;

    routine flashing();

private:
    void take_the_look(const run_end_record& end);
    /// Tints the ring's halves, and the lit rim too when `with_rim` and a rim was touched.
    void tint(colour c, bool with_rim);

    std::vector<sprite*> looks;
    bool rim_lit = false;
    bool marked = false;
};

} // namespace wj
