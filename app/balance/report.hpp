#pragma once
// The balance report: many bot runs, each started from the menu the way a player starts one,
// spread over the threads of this process, then a folder with a CSV of every run, charts and a summary page.

#include "app/options.hpp"

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace wj {

/// One run as its trace tells it.
struct balance_run {
    std::uint64_t seed = 0;
    float skill = 1.0f;
    int score = 0;
    int coins = 0;
    int level = 0;
    double duration = 0.0;             // game seconds from the play scene's start to the end
    float end_speed = 0.0f;            // the course speed the run ended at
    double seconds_at_end_speed = 0.0; // how long it had been going at that speed
    std::string cause;                 // the trace's cause, or "time_up" when the run did not end
    std::uint64_t by_id = 0;           // the course entity that ended the run
    std::string by_name;
    std::string by_tag;
    float x = 0.0f;
    float y = 0.0f;
    int ring_index = 0;                    // the ring that ended the run, 1 the run's first; 0 when none did
    bool arrowed = false;                  // that ring carried an arrow
    int rings_passed = 0;                  // rings scored and gone before the end
    double height = 0.0;                   // how far the course scrolled: the height the character climbed
    double since_leap = 0.0;               // seconds from the last tap on the character (or the start) to the end
    std::array<double, 5> level_seconds{}; // seconds at levels 0 to 4
    std::vector<std::pair<float, double>> speed_seconds; // seconds at each speed, in the order met
    int variant = 0;                                     // which set of tuned numbers played it (0: the report's own)
};

/// Reads the first run of a trace that starts in the menu: from the first load of the play scene
/// to its first "run_end" (seed and skill are left for the caller). Throws std::runtime_error
/// naming `where` and the line when the trace is broken or holds no run.
balance_run read_first_run(std::istream& trace, const std::string& where);

/// `walljump --balance RUNS ...`: plays the runs and writes the report; returns the exit code.
int run_balance(const options& o, const std::string& command_line);

} // namespace wj
