#pragma once
// The shipped assets the audio tests read: WJ_ASSETS when set, else the source tree's.

#include "tests/support/paths.hpp"

#include <cstdlib>
#include <string>

namespace wj::testing {

inline std::string sounds_file() {
    return assets_dir() + "/sounds/sounds.json";
}

} // namespace wj::testing
