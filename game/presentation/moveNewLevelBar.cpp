#include "presentation/moveNewLevelBar.hpp"

#include "run/Global.hpp"

namespace wj {

// Before the line's first frame, so the pacing rules of the next frame already see the new
// level and do not ask for this line a second time.
void moveNewLevelBar::on_first_frame() {
    ++Global::level;
}

} // namespace wj
