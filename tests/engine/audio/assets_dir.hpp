#pragma once
// The shipped assets the audio tests read: WJ_ASSETS when set, else the source tree's.

#include <cstdlib>
#include <string>

namespace wj::testing {

inline std::string assets_dir() {
    const char* env = std::getenv("WJ_ASSETS");
    return env && *env ? env : WJ_ASSETS_DIR;
}

inline std::string sounds_file() {
    return assets_dir() + "/sounds/sounds.json";
}

} // namespace wj::testing
