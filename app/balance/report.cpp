/*
 * Turns the options into one job for each variant, skill and seed, has play_all play them, and
 * writes the finished runs out as CSV, charts and a page. Jobs point into `variants` and the
 * groups per skill point into `runs`, so neither vector may change once those pointers are taken.
 * That is why the runs are sorted before they are grouped. Every path out of play_all removes the
 * scratch folder.
 */
#include "app/balance/report.hpp"

#include "app/balance/parts.hpp"
#include "app/session.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include <time.h>
#include <unistd.h>

namespace wj {

namespace fs = std::filesystem;
using namespace balance_parts;

namespace {

#ifndef WJ_COMMIT
// Used when the build does not define the commit; the page then shows this word.
#define WJ_COMMIT "unknown"
#endif

// gmtime_r fills the caller's own struct rather than a shared one. For a four-digit year the text
// takes 23 characters and a terminator, which fits the buffer.
std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::gmtime_r(&now, &t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &t);
    return buf;
}

// Splits at commas and keeps empty pieces: "1,2" gives "1" and "2", and "1," gives "1" and an
// empty string. The loop runs while `from` equals the size too, so even an empty text yields one
// piece and the result is never empty.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        out.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
    return out;
}

} // namespace

int run_balance(const options& given, const std::string& command_line) {
    options o = given;
    // Zero or less means one thread per online processor. sysconf can return -1, hence the floor
    // of 1.
    if (o.jobs <= 0) {
        const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
        o.jobs = static_cast<int>(std::max(1L, cores));
    }
    std::vector<float> skills = o.bot_skills.empty() ? std::vector<float>{o.bot_skill} : o.bot_skills;
    const std::uint64_t first_seed = o.seed_given ? o.seed : 1;
    // The sets of tuned numbers to play: the report's own (--set), and the change to compare with
    // or each value of the sweep. Every one is checked before a run starts.
    std::vector<std::vector<std::string>> variants;
    std::string sweep_name;
    std::vector<std::string> sweep_values;
    // A sweep of "A=1,2" makes two variants, each the --set list followed by "A=1" or "A=2".
    // Without a sweep, variant 0 is the --set list alone and variant 1, if any, adds the --compare
    // changes.
    if (!o.sweep.empty()) {
        const auto eq = o.sweep.find('=');
        sweep_name = o.sweep.substr(0, eq);
        sweep_values = split_list(o.sweep.substr(eq + 1));
        for (const std::string& v : sweep_values) {
            variants.push_back(o.sets);
            variants.back().push_back(sweep_name + "=" + v);
        }
    } else {
        variants.push_back(o.sets);
        if (!o.compares.empty()) {
            variants.push_back(o.sets);
            variants.back().insert(variants.back().end(), o.compares.begin(), o.compares.end());
        }
    }
    // The check works on a copy of the options, so `o` keeps its own --set list for the page.
    for (const auto& v : variants) {
        options check = o;
        check.sets = v;
        load_tuning(check);
    }
    // The same seeds at every skill and every variant: each meets the same courses.
    std::vector<job> jobs;
    // Two variants, three skills and 100 runs make 600 jobs. Each job keeps the address of its
    // variant's list, so `variants` must be complete by now.
    for (std::size_t v = 0; v < variants.size(); ++v) {
        for (float skill : skills) {
            for (std::int64_t i = 0; i < o.balance_runs; ++i) {
                jobs.push_back({first_seed + static_cast<std::uint64_t>(i), skill, static_cast<int>(v), &variants[v]});
            }
        }
    }
    const fs::path dir = o.report_dir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
        throw std::runtime_error(dir.string() + ": cannot be made a folder: " + ec.message());
    }
    // The runs' stores and traces are scratch: memory-backed where the system has it.
    const fs::path shm = "/dev/shm";
    // The process id keeps two reports running at once out of each other's folder.
    const fs::path scratch = (fs::is_directory(shm, ec) ? shm : fs::temp_directory_path()) /
                             ("walljump-balance-" + std::to_string(::getpid()));
    fs::create_directories(scratch);

    const auto began = std::chrono::steady_clock::now();
    int failures = 0;
    std::vector<balance_run> runs;
    // Must exist before play_all starts, so that a signal during the runs arrives as `stopped` and
    // the cleanup below can happen.
    const stop_on_signal watch;
    try {
        runs = play_all(o, jobs, scratch, failures);
    } catch (const stopped& e) {
        // The overload with an error code does not throw for a filesystem error, so a failed
        // removal cannot hide why the runs ended.
        fs::remove_all(scratch, ec);
        std::fprintf(stderr, "\nwalljump: %s\n", e.what());
        // The shell's convention for a process ended by a signal: Ctrl-C is signal 2 and gives
        // 130.
        return 128 + static_cast<int>(stop_signal);
    } catch (...) {
        fs::remove_all(scratch, ec);
        throw;
    }
    fs::remove_all(scratch, ec);

    // Rows by variant, then in the order of the skills given, then by seed.
    std::stable_sort(runs.begin(), runs.end(), [&](const balance_run& a, const balance_run& b) {
        // Skills rank by their place in the list, not by size: given 1 then 0.5, the runs at 1
        // come first. The match is exact, so a run must carry the same float as its job.
        const auto ia = std::find(skills.begin(), skills.end(), a.skill) - skills.begin();
        const auto ib = std::find(skills.begin(), skills.end(), b.skill) - skills.begin();
        if (a.variant != b.variant) {
            return a.variant < b.variant;
        }
        return ia != ib ? ia < ib : a.seed < b.seed;
    });
    // Written before the check for empty groups, whose message tells the reader that runs.csv
    // exists.
    write_csv(dir, runs, o, variants);
    open_out(dir / "command.txt") << command_line << '\n';
    // The charts and tables show the report's own numbers (a sweep's first value).
    std::vector<per_skill> groups;
    for (float skill : skills) {
        per_skill g{skill, {}};
        for (const balance_run& r : runs) {
            if (r.skill == skill && r.variant == 0) {
                g.runs.push_back(&r);
            }
        }
        // A skill without a finished run in variant 0 gets no group, and so no rows in the page's
        // tables.
        if (!g.runs.empty()) {
            groups.push_back(std::move(g));
        }
    }
    if (groups.empty()) {
        throw std::runtime_error("no run finished; nothing to chart (runs.csv is in " + dir.string() + ")");
    }
    write_chart_data(dir, groups);
    draw_charts(dir);
    std::vector<compared> comparison;
    std::vector<swept> sweep;
    if (!o.compares.empty()) {
        comparison = write_compare(dir, runs);
        draw_charts(dir, "compare.gp");
    }
    if (!sweep_values.empty()) {
        sweep = write_sweep(dir, sweep_name, sweep_values, runs);
        draw_charts(dir, "sweep.gp");
    }
    // Covers playing, sorting and drawing the charts, but not writing the page, which prints this
    // number.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    report_facts facts;
    facts.command_line = command_line;
    facts.commit = WJ_COMMIT;
    facts.date = utc_now();
    facts.first_seed = first_seed;
    // The last seed is included: 100 runs from seed 1 end at 1 + 99 = 100.
    facts.last_seed = first_seed + static_cast<std::uint64_t>(o.balance_runs - 1);
    facts.cap = run_cap(o);
    facts.runs = runs.size();
    facts.seconds = seconds;
    facts.changes = o.sets;
    facts.compare = o.compares;
    facts.sweep_name = sweep_name;
    facts.sweep_values = sweep_values;
    write_html(dir, groups, facts, comparison, sweep);
    std::fprintf(stderr, "walljump: %zu runs in %.1f s; report in %s/index.html\n", runs.size(), seconds,
                 dir.string().c_str());
    // Failed runs do not hold back the report; they only turn the exit code to 1.
    if (failures > 0) {
        std::fprintf(stderr, "walljump: %d runs failed (listed above)\n", failures);
        return 1;
    }
    return 0;
}

} // namespace wj
