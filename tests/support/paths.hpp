#pragma once
// Where the tests find what they run and read: the game binary, the shipped assets, and the one
// kind of scratch folder they write in. Header-only, as the binary's path is fixed for each test program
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

/// The folder of this test program's own for `tag`: `walljump-TAG-PID` in the temporary folder.
inline std::filesystem::path scratch_path(const std::string& tag) {
    return std::filesystem::temp_directory_path() / ("walljump-" + tag + "-" + std::to_string(::getpid()));
}

/// `name` in the folder of this test program's own for `tag`, made when missing.
inline std::filesystem::path scratch_file(const std::string& tag, const std::string& name) {
    const auto dir = scratch_path(tag);
    std::filesystem::create_directories(dir);
    return dir / name;
}

/// A scratch folder for one test: empty when made, gone with everything in it when it goes.
class scratch_dir {
public:
    explicit scratch_dir(const std::string& tag) : path_(scratch_path(tag)) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~scratch_dir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace wj::testing
