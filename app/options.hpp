#pragma once
// The walljump command line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wj {

/// The bounds of the fixed step, for --dt and for a replay's step alike: below a millisecond a run
/// of a few seconds takes millions of frames; above a quarter second the course jumps.
constexpr double shortest_step = 0.001;
constexpr double longest_step = 0.25;
inline bool step_in_range(double seconds) {
    return seconds >= shortest_step && seconds <= longest_step;
}
/// The longest run --seconds and --frames may ask for: months of play, and far from where a frame
/// count or a game time loses its precision.
constexpr double longest_run_seconds = 1e7;
constexpr std::uint64_t longest_run_frames = 1000000000;

/// A whole number from 0 to `most`, in digits only: a sign, a fraction or an exponent ("1e3") is
/// refused, never rounded. For flags and for the numbers of taps files and recordings alike.
bool read_whole(std::string_view text, std::uint64_t most, std::uint64_t& out);

struct options {
    bool headless = false;
    std::string scene;      // empty: build index 0
    std::uint64_t seed = 0; // 0: from the clock (window mode), 1 (headless)
    bool seed_given = false;
    float dt = 1.0f / 60.0f;
    std::optional<double> seconds;
    std::optional<std::int64_t> frames;
    std::string taps_file;
    bool bot = false;
    float bot_skill = 1.0f;
    std::vector<float> bot_skills; // every value of --bot-skill, in the order given
    std::string record_file;
    std::string replay_file;   // a recording or a run file
    std::string run_files_dir; // --run-files: a run file for each run that ends
    std::string verify_file;   // --verify: replay one run file alone and print its score
    std::string board_url;     // --board: the online board's server (the page: its own origin)
    std::string watch_link;    // --watch: a link's run (`...#run=TEXT`, or TEXT), played back
    std::string start_link;    // --start: an ordinary run from a link's run's start
    std::string data_dir;
    std::string settings_file;
    std::string trace_file;
    std::string assets_dir;
    std::string screenshot_file;
    std::string create_counter; // "PERIOD": create the cloud counter record and exit
    bool quiet = false;
    // --balance RUNS: that many bot runs per skill, spread over --jobs threads, and a
    // report folder (--report).
    std::int64_t balance_runs = 0;
    int jobs = 0; // 0: one per core
    std::string report_dir = "balance-report";
    bool frame_stats = false; // print the main thread's time a frame at exit
    // --set NAME=VALUE, in the order given: tuned numbers changed for this run or report.
    std::vector<std::string> sets;
    bool list_parameters = false; // print every tuned number and exit
    bool one_run = false;         // stop a frame after the first run has ended
    bool fresh_data = false;      // the records go to a new folder, removed at exit
    // --compare NAME=VALUE (with --balance): the same seeds played again with these changes.
    std::vector<std::string> compares;
    // --sweep NAME=V1,V2,... (with --balance): the same seeds played at each value.
    std::string sweep;
};

/// Why `path` cannot be the folder it is given as: "" when it can. A folder that is not there
/// yet is refused only when it `must_exist`; a file in its place always is.
std::string folder_refusal(const std::string& path, bool must_exist);

/// Reads argv; on a fault prints what is wrong to stderr and returns nullopt. A --data-dir that
/// is a file and an --assets folder that is not there are refused here, naming the path given.
std::optional<options> parse_options(int argc, char** argv);
void print_usage();

} // namespace wj
