#include "presentation/stars.hpp"

#include "presentation/own_part.hpp"
#include "run/Global.hpp"

#include <string>

namespace wj {

void stars::on_first_frame() {
    scoretext = own_part<text_display>(*this, "stars", "text display");
}

void stars::on_frame() {
    if (scoretext == nullptr) {
        return;
    }
    scoretext->set_text(Global::gameover ? std::string() : std::to_string(Global::stars));
}

} // namespace wj
