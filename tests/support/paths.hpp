#pragma once
// Where the tests find what they run and read: the game binary, the shipped assets, and a
// scratch folder of their own. Header-only, as the binary's path is fixed for each test program
// at build time (WJ_BINARY_PATH).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace wj::testing {

#ifdef WJ_BINARY_PATH
/// WJ_BINARY when set, else the walljump the build made.
inline std::string game_binary() {
    const char* b = std::getenv("WJ_BINARY");
    return b && *b ? b : WJ_BINARY_PATH;
}
#endif

/// WJ_ASSETS when set, else the source tree's assets.
inline std::string assets_dir() {
    const char* env = std::getenv("WJ_ASSETS");
    return env && *env ? env : WJ_ASSETS_DIR;
}

/// `name` in a folder of this test program's own (`walljump-TAG-PID` in the temporary folder),
/// made when missing.
inline std::filesystem::path scratch_file(const std::string& tag, const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / ("walljump-" + tag + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

} // namespace wj::testing
