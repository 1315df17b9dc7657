#include "presentation/scoregameover.hpp"

#include "platform/kv_store.hpp"
#include "presentation/own_part.hpp"
#include "run/Global.hpp"

#include <string>

namespace wj {

void scoregameover::on_first_frame() {
    scoretext = own_part<text_display>(*this, "scoregameover", "text display");
}

void scoregameover::on_frame() {
    if (scoretext == nullptr) {
        return;
    }
    scoretext->set_text(Global::gameover ? "Last : " + std::to_string(store_get_int("last", 0)) : std::string());
}

} // namespace wj
