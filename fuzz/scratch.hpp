#pragma once
// A private folder for the fuzzers whose reader takes a path: each input is written there as a
// file and read back through the game's own code. It lives in memory (/dev/shm) when the machine
// has it, so a store's syncs cost nothing, or below $WJ_FUZZ_SCRATCH. It is named after the fuzzer's process and
// removed when that exits; a fuzzer that ends abruptly (a crash, a time limit) cannot remove its own, so each new one
// removes the folders of processes that are gone.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace wj::fuzz {

inline const std::filesystem::path& scratch_dir() {
    static const std::filesystem::path dir = [] {
        std::error_code ec;
        const char* given = std::getenv("WJ_FUZZ_SCRATCH");
        std::filesystem::path base = given && *given ? std::filesystem::path(given)
                                     : std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        const std::string prefix = "walljump-fuzz-";
        for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() &&
                name.find_first_not_of("0123456789", prefix.size()) == std::string::npos &&
                !std::filesystem::exists("/proc/" + name.substr(prefix.size()), ec)) {
                std::filesystem::remove_all(e.path(), ec);
            }
        }
        auto dir = base / (prefix + std::to_string(getpid()));
        std::filesystem::remove_all(dir, ec);
        if (!std::filesystem::create_directory(dir, ec)) {
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_dir(), ignored);
        });
        return dir;
    }();
    return dir;
}

/// Empties the scratch folder, so no file of one input is seen by the next.
inline void clear_scratch() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(scratch_dir(), ec)) {
        std::filesystem::remove_all(e.path(), ec);
    }
}

/// Writes `bytes` to `relative` below the scratch folder (its folders made) and returns the path.
inline std::string write_scratch(const std::filesystem::path& relative, std::string_view bytes) {
    const auto path = scratch_dir() / relative;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::abort();
    }
    return path.string();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace wj::fuzz
