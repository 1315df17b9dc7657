#pragma once
// The walljump command line.

#include <cstdint>
#include <optional>
#include <string>

namespace wj {

struct options {
    bool headless = false;
    std::string scene;               // empty: build index 0
    std::uint64_t seed = 0;          // 0: from the clock (window mode), 1 (headless)
    bool seed_given = false;
    float dt = 1.0f / 60.0f;
    std::optional<double> seconds;
    std::optional<std::int64_t> frames;
    std::string taps_file;
    bool bot = false;
    float bot_skill = 1.0f;
    std::string record_file;
    std::string replay_file;
    std::string data_dir;
    std::string settings_file;
    std::string trace_file;
    std::string assets_dir;
    std::string screenshot_file;
    std::string create_counter; // "PERIOD": create the cloud counter record and exit
    bool quiet = false;
    bool frame_stats = false; // print the main thread's time a frame at exit
};

/// Reads argv; on a fault prints what is wrong to stderr and returns nullopt.
std::optional<options> parse_options(int argc, char** argv);
void print_usage();

} // namespace wj
