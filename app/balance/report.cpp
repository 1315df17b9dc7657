#include "app/balance/report.hpp"

#include "app/balance/parts.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include <unistd.h>

namespace wj {

namespace fs = std::filesystem;
using namespace balance_parts;

int run_balance(const options& given, const std::string& command_line) {
    options o = given;
    if (o.jobs <= 0) {
        const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
        o.jobs = static_cast<int>(std::max(1L, cores));
    }
    std::vector<float> skills = o.bot_skills.empty() ? std::vector<float>{o.bot_skill} : o.bot_skills;
    const std::uint64_t first_seed = o.seed_given ? o.seed : 1;
    // The same seeds at every skill: each skill meets the same courses.
    std::vector<job> jobs;
    for (float skill : skills) {
        for (std::int64_t i = 0; i < o.balance_runs; ++i) {
            jobs.push_back({first_seed + static_cast<std::uint64_t>(i), skill});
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
    const fs::path scratch = (fs::is_directory(shm, ec) ? shm : fs::temp_directory_path()) /
                             ("walljump-balance-" + std::to_string(::getpid()));
    fs::create_directories(scratch);

    const auto began = std::chrono::steady_clock::now();
    int failures = 0;
    std::vector<balance_run> runs;
    const stop_on_signal watch;
    try {
        runs = play_all(o, jobs, scratch, failures);
    } catch (const stopped& e) {
        fs::remove_all(scratch, ec);
        std::fprintf(stderr, "\nwalljump: %s\n", e.what());
        return 128 + static_cast<int>(stop_signal);
    } catch (...) {
        fs::remove_all(scratch, ec);
        throw;
    }
    fs::remove_all(scratch, ec);

    // Rows in the order of the skills given, then by seed.
    std::stable_sort(runs.begin(), runs.end(), [&](const balance_run& a, const balance_run& b) {
        const auto ia = std::find(skills.begin(), skills.end(), a.skill) - skills.begin();
        const auto ib = std::find(skills.begin(), skills.end(), b.skill) - skills.begin();
        return ia != ib ? ia < ib : a.seed < b.seed;
    });
    write_csv(dir, runs);
    std::vector<per_skill> groups;
    for (float skill : skills) {
        per_skill g{skill, {}};
        for (const balance_run& r : runs) {
            if (r.skill == skill) {
                g.runs.push_back(&r);
            }
        }
        if (!g.runs.empty()) {
            groups.push_back(std::move(g));
        }
    }
    if (groups.empty()) {
        throw std::runtime_error("no run finished; nothing to chart (runs.csv is in " + dir.string() + ")");
    }
    write_chart_data(dir, groups);
    draw_charts(dir);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    write_html(dir, groups, command_line, runs.size(), seconds);
    std::fprintf(stderr, "walljump: %zu runs in %.1f s; report in %s/index.html\n", runs.size(), seconds,
                 dir.string().c_str());
    if (failures > 0) {
        std::fprintf(stderr, "walljump: %d runs failed (listed above)\n", failures);
        return 1;
    }
    return 0;
}

} // namespace wj
