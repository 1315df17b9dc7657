#include "presentation/score.hpp"

#include "presentation/own_part.hpp"
#include "run/Global.hpp"

#include <string>

namespace wj {

void score::on_first_frame() {
    scoretext = own_part<text_display>(*this, "score", "text display");
}

void score::on_frame() {
    if (scoretext == nullptr) {
        return;
    }
    // Blank once the run is over: the best and last texts take over beside the retry button.
    scoretext->set_text(Global::gameover ? std::string() : std::to_string(Global::Score));
}

} // namespace wj
