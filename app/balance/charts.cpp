// The charts of the balance report: their data files, the gnuplot script that draws them, and
// gnuplot run on it.

#include "app/balance/parts.hpp"
#include "engine/core/trace.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace wj::balance_parts {

namespace fs = std::filesystem;

namespace {

// The causes' colours, in the order of cause_names.
constexpr const char* cause_colours[] = {"#d62728", "#1f77b4", "#2ca02c", "#ff7f0e", "#7f7f7f"};

} // namespace

// The data files and the gnuplot script that draws the five charts from them.
void write_chart_data(const fs::path& dir, const std::vector<per_skill>& skills) {
    // Score distribution: the share of each skill's runs in each score bin.
    int max_score = 0;
    double max_duration = 0.0;
    for (const per_skill& s : skills) {
        for (const balance_run* r : s.runs) {
            max_score = std::max(max_score, r->score);
            max_duration = std::max(max_duration, r->duration);
        }
    }
    const int bin = std::max(1, (max_score + 39) / 40);
    {
        auto out = open_out(dir / "scores.dat");
        out << "# score bin start, then the share of runs per skill\n";
        for (int b = 0; b <= max_score / bin; ++b) {
            out << b * bin;
            for (const per_skill& s : skills) {
                out << ' ' << share_of(s, [&](const balance_run* r) { return r->score / bin == b; });
            }
            out << '\n';
        }
    }
    // Survival: the share of runs still going after t seconds.
    {
        auto out = open_out(dir / "survival.dat");
        out << "# seconds, then the share of runs still alive per skill\n";
        const double step = std::max(0.1, max_duration / 200.0);
        for (double t = 0.0; t <= max_duration + step; t += step) {
            out << fixed(t, 3);
            for (const per_skill& s : skills) {
                out << ' ' << share_of(s, [&](const balance_run* r) { return r->duration > t; });
            }
            out << '\n';
        }
    }
    // Level reached: the share of runs that ended at each level.
    {
        auto out = open_out(dir / "levels.dat");
        out << "# level, then the share of runs ending at it per skill\n";
        for (int level = 0; level <= highest_shown_level; ++level) {
            out << level;
            for (const per_skill& s : skills) {
                out << ' ' << share_of(s, [&](const balance_run* r) { return shown_level(*r) == level; });
            }
            out << '\n';
        }
    }
    // Causes per level: counts of each cause among the runs that ended at each level.
    {
        auto out = open_out(dir / "causes.dat");
        out << "# label";
        for (const char* c : cause_names) {
            out << ' ' << c;
        }
        out << '\n';
        for (const per_skill& s : skills) {
            for (int level = 0; level <= highest_shown_level; ++level) {
                int counts[cause_count] = {};
                int total = 0;
                for (const balance_run* r : s.runs) {
                    const int c = cause_index(r->cause);
                    if (shown_level(*r) == level && c >= 0) {
                        ++counts[c];
                        ++total;
                    }
                }
                if (total == 0) {
                    continue;
                }
                out << '"';
                if (skills.size() > 1) {
                    out << "skill " << float_text(s.skill) << " ";
                }
                out << "level " << level << '"';
                for (int c : counts) {
                    out << ' ' << c;
                }
                out << '\n';
            }
        }
    }
    // Survival at each speed: how long runs lasted at the speed they ended at. Whiskers p10 to
    // p90, box p25 to p75, a line at the median.
    std::vector<float> speeds;
    for (const per_skill& s : skills) {
        for (const balance_run* r : s.runs) {
            if (std::find(speeds.begin(), speeds.end(), r->end_speed) == speeds.end()) {
                speeds.push_back(r->end_speed);
            }
        }
    }
    std::sort(speeds.begin(), speeds.end());
    {
        auto out = open_out(dir / "speeds.dat");
        out << "# x, p10, p25, median, p75, p90, runs, speed label; one block per skill\n";
        const double width = 0.8 / static_cast<double>(skills.size());
        for (std::size_t k = 0; k < skills.size(); ++k) {
            for (std::size_t i = 0; i < speeds.size(); ++i) {
                std::vector<double> v;
                for (const balance_run* r : skills[k].runs) {
                    if (r->end_speed == speeds[i]) {
                        v.push_back(r->seconds_at_end_speed);
                    }
                }
                if (v.empty()) {
                    continue;
                }
                std::sort(v.begin(), v.end());
                const double x = static_cast<double>(i) - 0.4 + width * (static_cast<double>(k) + 0.5);
                out << fixed(x, 4) << ' ' << percentile(v, 10) << ' ' << percentile(v, 25) << ' ' << percentile(v, 50)
                    << ' ' << percentile(v, 75) << ' ' << percentile(v, 90) << ' ' << v.size() << " \""
                    << float_text(speeds[i]) << "\"\n";
            }
            out << "\n\n";
        }
    }

    auto gp = open_out(dir / "charts.gp");
    gp << "# Draws the balance charts from the .dat files beside this script: gnuplot charts.gp\n"
          "set terminal pngcairo size 900,560 font 'DejaVu Sans,11' noenhanced\n"
          "set grid ytics lc rgb '#dddddd'\n"
          "set key below horizontal\n"
          "set style fill solid 1.0 noborder\n";
    auto skill_title = [&](std::size_t k) { return "skill " + float_text(skills[k].skill); };

    gp << "set output 'scores.png'\nset title 'Score distribution per skill'\n"
          "set xlabel 'score'\nset ylabel 'share of runs'\nset xrange [0:*]\nset yrange [0:*]\n"
          "set boxwidth "
       << bin << " absolute\nplot ";
    for (std::size_t k = 0; k < skills.size(); ++k) {
        gp << (k ? ", " : "") << "'scores.dat' using ($1+" << bin << "/2.0):" << k + 2 << " with "
           << (k == 0 ? "boxes" : "histeps") << " lw 3 lc rgb '" << skill_colour(k) << "' title '" << skill_title(k)
           << "'";
    }
    gp << "\nunset boxwidth\n";

    gp << "set output 'survival.png'\nset title 'Survival: share of runs still going after t seconds'\n"
          "set xlabel 'seconds since the run started'\nset ylabel 'share of runs alive'\nset yrange [0:1.02]\nplot ";
    for (std::size_t k = 0; k < skills.size(); ++k) {
        gp << (k ? ", " : "") << "'survival.dat' using 1:" << k + 2 << " with lines lw 3 lc rgb '" << skill_colour(k)
           << "' title '" << skill_title(k) << "'";
    }
    gp << "\n";

    gp << "set output 'levels.png'\nset title 'Level reached'\nset xlabel 'level at the end of the run'\n"
          "set ylabel 'share of runs'\nset yrange [0:*]\nset xrange [*:*]\n"
          "set style data histograms\nset style histogram clustered gap 1\nplot ";
    for (std::size_t k = 0; k < skills.size(); ++k) {
        gp << (k ? ", " : "") << "'levels.dat' using " << k + 2 << (k == 0 ? ":xtic(1)" : "") << " lc rgb '"
           << skill_colour(k) << "' title '" << skill_title(k) << "'";
    }
    gp << "\n";

    gp << "set output 'causes.png'\nset title 'Causes of the end per level'\nset xlabel ''\n"
          "set ylabel 'runs'\nset style histogram rowstacked\nset boxwidth 0.7 relative\nset xtics rotate by -30\n"
          "plot ";
    for (int c = 0; c < cause_count; ++c) {
        gp << (c ? ", " : "") << "'causes.dat' using " << c + 2 << (c == 0 ? ":xtic(1)" : "") << " lc rgb '"
           << cause_colours[c] << "' title '" << cause_names[c] << "'";
    }
    gp << "\nset xtics norotate\nset style data points\n";

    gp << "set output 'speeds.png'\nset title 'How long runs last at the speed they end at'\n"
          "set xlabel 'speed at the end (units per second)'\nset ylabel 'seconds at that speed (p10, p25, median, "
          "p75, p90)'\n"
          "set xrange [-0.6:"
       << fixed(static_cast<double>(speeds.size()) - 0.4, 1) << "]\nset yrange [0:*]\nset boxwidth "
       << fixed(0.8 / static_cast<double>(skills.size()) * 0.8, 3) << " absolute\nset xtics (";
    for (std::size_t i = 0; i < speeds.size(); ++i) {
        gp << (i ? ", " : "") << '"' << float_text(speeds[i]) << "\" " << i;
    }
    gp << ")\nplot ";
    for (std::size_t k = 0; k < skills.size(); ++k) {
        gp << (k ? ", " : "") << "'speeds.dat' index " << k
           << " using 1:3:2:6:5 with candlesticks whiskerbars lw 2 lc rgb '" << skill_colour(k) << "' title '"
           << skill_title(k) << "', '' index " << k
           << " using 1:4:4:4:4 with candlesticks lw 3 lc rgb '#000000' notitle";
    }
    gp << "\n";
}

// Runs gnuplot on the script in `dir`; throws naming what went wrong.
void draw_charts(const fs::path& dir) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("cannot start gnuplot: ") + std::strerror(errno));
    }
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) {
            ::_exit(126);
        }
        ::execlp("gnuplot", "gnuplot", "charts.gp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        throw std::runtime_error("gnuplot is not installed (tools/setup installs it); the CSV is in " + dir.string());
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("gnuplot failed on " + (dir / "charts.gp").string());
    }
}

} // namespace wj::balance_parts
