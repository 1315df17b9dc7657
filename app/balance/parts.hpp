#pragma once
// The parts of the balance report, one file each: the pool of threads that plays the runs
// (workers.cpp), a run read back from its trace (trace.cpp), the CSV (csv.cpp), the charts
// (charts.cpp), the summary page (page.cpp) and the figures they share (figures.cpp).
// report.cpp puts them together.

#include "app/balance/paired.hpp"
#include "app/balance/report.hpp"
#include "app/options.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <signal.h>

namespace wj::balance_parts {

// How a run can end, in the order the report lists the causes.
constexpr const char* cause_names[] = {"border", "wrong_way", "missed_ring", "time_up"};
constexpr int cause_count = 4;

/// One run to play: the course's seed, the bot's skill and the tuned numbers it plays with.
struct job {
    std::uint64_t seed;
    float skill;
    int variant;                             // the place of `changes` in the report's variants
    const std::vector<std::string>* changes; // NAME=VALUE, as --set takes them
};

/// The longest a run may last (--seconds, else ten minutes); a run still going is "time_up".
inline double run_cap(const options& o) {
    return o.seconds ? *o.seconds : 600.0;
}

// ---- the pool of threads (workers.cpp) ------------------------------------------------------

/// The signal that asked the report to stop (Ctrl-C or a termination), 0 while none did. Lock-free,
/// so the handler may set it and every thread of the pool read it.
extern std::atomic<int> stop_signal;

/// While it lives, Ctrl-C and a termination set `stop_signal` instead of ending the process: the
/// runs in play end between two frames and the scratch folder is removed.
struct stop_on_signal {
    struct sigaction old_int {};
    struct sigaction old_term {};
    stop_on_signal();
    ~stop_on_signal();
    stop_on_signal(const stop_on_signal&) = delete;
    stop_on_signal& operator=(const stop_on_signal&) = delete;
};

/// Thrown by play_all when a signal stopped the runs.
struct stopped : std::runtime_error {
    stopped() : std::runtime_error("stopped before the runs were done; no report written") {}
};

/// Plays every job on up to `o.jobs` threads, each thread's runs in its own scratch folder under
/// `scratch_root`; a run that fails is counted in `failures` and reported on stderr with the
/// command that replays it.
std::vector<balance_run> play_all(const options& o, const std::vector<job>& jobs,
                                  const std::filesystem::path& scratch_root, int& failures);

// ---- the report's files ---------------------------------------------------------------------

/// The finished runs of one skill.
struct per_skill {
    float skill;
    std::vector<const balance_run*> runs;
};

/// The share (0 to 1) of a skill's runs for which `pred` holds; 0 for no runs.
template <class Pred> double share_of(const per_skill& s, Pred pred) {
    const auto n = std::count_if(s.runs.begin(), s.runs.end(), pred);
    return static_cast<double>(n) / static_cast<double>(std::max<std::size_t>(s.runs.size(), 1));
}

/// The charts show levels 0 to 3 apart and gather the rest at 4.
constexpr int highest_shown_level = 4;
inline int shown_level(const balance_run& r) {
    return std::min(r.level, highest_shown_level);
}

/// Nearest-rank percentile `p` (0 to 100) of sorted values (0 for none).
double percentile(const std::vector<double>& sorted, double p);
/// The command that plays one run of the report again, alone, as play_one plays it: it stops a
/// frame after the run's end and keeps its records in a fresh folder.
std::string replay_command(const options& o, const job& j);
/// The place of a cause in cause_names, -1 for one not listed.
int cause_index(const std::string& cause);
/// `v` as the shortest text that reads back to it (a flag's value).
std::string seconds_text(double v);
/// `v` with `digits` digits after the point.
std::string fixed(double v, int digits);
/// The colour of the i-th skill in the charts.
const char* skill_colour(std::size_t i);
/// Opens a report file for writing; throws naming it when it cannot be written.
std::ofstream open_out(const std::filesystem::path& p);

/// runs.csv in `dir`; `variants` are the changes each variant plays with.
void write_csv(const std::filesystem::path& dir, const std::vector<balance_run>& runs, const options& o,
               const std::vector<std::vector<std::string>>& variants);
/// The data files and the gnuplot script that draws the five charts from them.
void write_chart_data(const std::filesystem::path& dir, const std::vector<per_skill>& skills);
/// Runs gnuplot on `script` in `dir`; throws naming what went wrong.
void draw_charts(const std::filesystem::path& dir, const char* script = "charts.gp");

// ---- comparisons and sweeps (compare.cpp) ----------------------------------------------------

/// A number taken from every run, and how the runs' numbers are summed up.
struct metric {
    std::string name;
    summary how;
    double (*of)(const balance_run&);
};
/// The metrics of compare.csv and sweep.csv, in their order.
std::vector<metric> metrics();

struct compared {
    std::string name;
    paired_result r;
    std::size_t pairs;
};
/// compare.csv, compare.dat and compare.gp: variant 1 against variant 0, pair by pair.
std::vector<compared> write_compare(const std::filesystem::path& dir, const std::vector<balance_run>& runs);

struct swept {
    std::string value;
    std::string metric;
    estimate e;
};
/// sweep.csv, sweep.dat and sweep.gp: variant i played at values[i].
std::vector<swept> write_sweep(const std::filesystem::path& dir, const std::string& name,
                               const std::vector<std::string>& values, const std::vector<balance_run>& runs);

/// What the page says of how the report was made.
struct report_facts {
    std::string command_line;
    std::string commit;
    std::string date; // UTC
    std::uint64_t first_seed = 0;
    std::uint64_t last_seed = 0;
    double cap = 0.0;
    std::size_t runs = 0;
    double seconds = 0.0;
    std::vector<std::string> changes; // --set, for every run
    std::vector<std::string> compare; // --compare, for the b side
    std::string sweep_name;
    std::vector<std::string> sweep_values;
};

/// index.html in `dir`: how it was made, the tables per skill and the charts, and the comparison
/// or the sweep when there is one.
void write_html(const std::filesystem::path& dir, const std::vector<per_skill>& skills, const report_facts& facts,
                const std::vector<compared>& comparison, const std::vector<swept>& sweep);

} // namespace wj::balance_parts
