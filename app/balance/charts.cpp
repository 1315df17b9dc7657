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
    // Both maxima start at zero, so when the skills hold no runs the loops below still write the
    // first score bin and the first two times.
    double max_duration = 0.0;
    for (const per_skill& s : skills) {
        for (const balance_run* r : s.runs) {
            max_score = std::max(max_score, r->score);
            max_duration = std::max(max_duration, r->duration);
        }
    }
    // A fixed width, so two reports read alike.
    constexpr int bin = 5;
    {
        auto out = open_out(dir / "scores.dat");
        out << "# score bin start, then the share of runs per skill\n";
        // Integer division puts a score in its bin: 23 / 5 is 4, the row that starts at 20. The
        // bound is inclusive so that the best score has a row too; a best of 23 gives the rows 0,
        // 5, 10, 15 and 20.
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
        out << "# seconds, then per skill the share of runs still alive and its 95 % interval\n";
        // The step grows with the longest run to hold the file near 200 rows: 60 s gives steps of
        // 0.3 s. Below 20 s the floor of 0.1 takes over, which also keeps the loop moving when the
        // longest run is 0 s.
        const double step = std::max(0.1, max_duration / 200.0);
        // Going one step beyond the longest run gives the curves a last row where they have come
        // down to 0, since a run counts as alive only while its duration is strictly greater than
        // t.
        for (double t = 0.0; t <= max_duration + step; t += step) {
            out << fixed(t, 3);
            for (const per_skill& s : skills) {
                const double p = share_of(s, [&](const balance_run* r) { return r->duration > t; });
                // Half the width of the 95 % interval by the normal approximation: p = 0.5 over
                // 100 runs gives 1.96 * sqrt(0.0025) = 0.098, so 0.402 to 0.598. At p = 0 or p = 1
                // the width is 0.
                const double half = 1.96 * std::sqrt(p * (1.0 - p) / static_cast<double>(s.runs.size()));
                // The approximation can reach past 0 or 1 near the ends, hence the clamping. A
                // skill takes three columns here, share, low and high, and the survival plot below
                // computes its column numbers from that order.
                out << ' ' << p << ' ' << std::max(0.0, p - half) << ' ' << std::min(1.0, p + half);
            }
            out << '\n';
        }
    }
    // Level reached: the share of runs that ended at each level.
    {
        auto out = open_out(dir / "levels.dat");
        out << "# level, then the share of runs ending at it per skill\n";
        // A level where no run ended still gets its row, with shares of 0, so the axis of the
        // chart shows the same levels whatever the runs did.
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
                    // A run whose cause has no index is left out of the total as well as the
                    // counts, so the shares in a row add up to 1 and n is the number of runs they
                    // are taken from.
                    if (shown_level(*r) == level && c >= 0) {
                        ++counts[c];
                        ++total;
                    }
                }
                // Without runs there is no share to divide out, so the level gets no bar. The rows
                // therefore don't line up with the level numbers, and the label carries the level
                // instead.
                if (total == 0) {
                    continue;
                }
                // The quotes make gnuplot read the label as one field in spite of its spaces, as
                // in "L2 n=14". The skill goes in front only when there are several to tell apart.
                out << '"';
                if (skills.size() > 1) {
                    out << float_text(s.skill) << ' ';
                }
                out << 'L' << level << " n=" << total << '"';
                for (int c : counts) {
                    out << ' ' << static_cast<double>(c) / total;
                }
                out << '\n';
            }
        }
    }
    // Survival at each speed: how long runs lasted at the speed they ended at. Whiskers p10 to
    // p90, box p25 to p75, a line at the median.
    // A box per level and speed: the start and level 4 both run at 9 and are told apart.
    std::vector<std::pair<int, float>> speeds;
    // The speeds are compared as floats with ==, which works because the entries of the list are
    // copied from the runs' own end_speed and not calculated. Rounding on one side only would
    // leave runs without a box.
    auto phase = [](const balance_run& r) { return std::pair<int, float>{shown_level(r), r.end_speed}; };
    for (const per_skill& s : skills) {
        for (const balance_run* r : s.runs) {
            if (std::find(speeds.begin(), speeds.end(), phase(*r)) == speeds.end()) {
                speeds.push_back(phase(*r));
            }
        }
    }
    // Sorted by level and then by speed. From here on the index in this list is the box's place on
    // the x axis, so the order must not change between writing speeds.dat and writing the tics.
    std::sort(speeds.begin(), speeds.end());
    auto phase_label = [&](std::size_t i) {
        return "L" + std::to_string(speeds[i].first) + " at " + float_text(speeds[i].second);
    };
    {
        auto out = open_out(dir / "speeds.dat");
        out << "# x, p10, p25, median, p75, p90, runs, speed label; one block per skill\n";
        // The boxes of one level and speed share 0.8 of the unit between two tics, which leaves a
        // gap of 0.2 to the next group.
        const double width = 0.8 / static_cast<double>(skills.size());
        for (std::size_t k = 0; k < skills.size(); ++k) {
            for (std::size_t i = 0; i < speeds.size(); ++i) {
                std::vector<double> v;
                for (const balance_run* r : skills[k].runs) {
                    if (phase(*r) == speeds[i]) {
                        v.push_back(r->seconds_at_end_speed);
                    }
                }
                // A skill with no runs at this level and speed gets no box, and percentile is not
                // called on an empty list.
                if (v.empty()) {
                    continue;
                }
                std::sort(v.begin(), v.end());
                // The centre of skill k's slot in the group around i. With two skills the width is
                // 0.4, so at i = 3 the boxes stand at 2.8 and 3.2; a single skill stands on the
                // tic itself.
                const double x = static_cast<double>(i) - 0.4 + width * (static_cast<double>(k) + 0.5);
                out << fixed(x, 4) << ' ' << percentile(v, 10) << ' ' << percentile(v, 25) << ' ' << percentile(v, 50)
                    << ' ' << percentile(v, 75) << ' ' << percentile(v, 90) << ' ' << v.size() << " \""
                    << phase_label(i) << "\"\n";
            }
            // Two blank lines end a data block for gnuplot, and the plot picks skill k with "index
            // k".
            out << "\n\n";
        }
    }

    // The script names its data and pictures without a directory, so gnuplot has to run in `dir`,
    // as draw_charts makes it. Settings stay in force from one plot to the next: a section that
    // changes the fill, the ranges or the tics has to put them back, or the next section has to
    // set its own.
    auto gp = open_out(dir / "charts.gp");
    gp << "# Draws the balance charts from the .dat files beside this script: gnuplot charts.gp\n"
          "set terminal pngcairo size 900,560 font 'DejaVu Sans,11' noenhanced\n"
          "set grid ytics lc rgb '#dddddd'\n"
          "set key below horizontal\n"
          "set style fill solid 1.0 noborder\n";
    auto skill_title = [&](std::size_t k) { return "skill " + float_text(skills[k].skill); };

    gp << "set output 'scores.png'\nset title 'Score distribution per skill (bins of " << bin
       << " points)'\n"
          "set xlabel 'score'\nset ylabel 'share of runs'\nset xrange [0:*]\nset yrange [0:*]\n"
          "set boxwidth "
       << bin << " absolute\nplot ";
    for (std::size_t k = 0; k < skills.size(); ++k) {
        // Column 1 is the bin's start, and adding half a bin centres the box on it: the bin from
        // 20 is drawn at 22.5. Skill k is in column k + 2. The first skill is drawn filled and the
        // others as outlines, so that they don't cover it.
        gp << (k ? ", " : "") << "'scores.dat' using ($1+" << bin << "/2.0):" << k + 2 << " with "
           << (k == 0 ? "boxes" : "histeps") << " lw 3 lc rgb '" << skill_colour(k) << "' title '" << skill_title(k)
           << "'";
    }
    gp << "\nunset boxwidth\n";

    gp << "set output 'survival.png'\nset title 'Survival: share of runs still going after t seconds (band: 95 % "
          "interval)'\n"
          "set xlabel 'seconds since the run started'\nset ylabel 'share of runs alive'\nset yrange [0:1.02]\n"
          "set style fill transparent solid 0.2 noborder\nplot ";
    for (std::size_t k = 0; k < skills.size(); ++k) {
        // For skill k the band lies between columns 3k + 3 and 3k + 4 and the line is column 3k +
        // 2: skill 1 uses 6, 7 and 5. The empty file name means the same file again.
        gp << (k ? ", " : "") << "'survival.dat' using 1:" << 3 * k + 3 << ':' << 3 * k + 4
           << " with filledcurves lc rgb '" << skill_colour(k) << "' notitle, '' using 1:" << 3 * k + 2
           << " with lines lw 3 lc rgb '" << skill_colour(k) << "' title '" << skill_title(k) << "'";
    }
    gp << "\nset style fill solid 1.0 noborder\n";

    // The x range is made automatic again because the histogram centres its first group on 0, and
    // the [0:*] of the score plot would cut that group in half.
    gp << "set output 'levels.png'\nset title 'Level reached'\nset xlabel 'level at the end of the run'\n"
          "set ylabel 'share of runs'\nset yrange [0:*]\nset xrange [*:*]\n"
          "set style data histograms\nset style histogram clustered gap 1\nplot ";
    for (std::size_t k = 0; k < skills.size(); ++k) {
        gp << (k ? ", " : "") << "'levels.dat' using " << k + 2 << (k == 0 ? ":xtic(1)" : "") << " lc rgb '"
           << skill_colour(k) << "' title '" << skill_title(k) << "'";
    }
    gp << "\n";

    gp << "set output 'causes.png'\nset title 'Causes of the end: share of the runs that ended at each "
       << (skills.size() > 1 ? "skill and " : "")
       << "level (L), of n runs'\nset xlabel ''\n"
          "set ylabel 'share of runs'\nset yrange [0:1]\nset style histogram rowstacked\nset boxwidth 0.7 "
          "relative\nset xtics rotate by -45 font ',9'\n"
          "plot ";
    // Plotting by cause and not by skill stacks the causes into one bar for each row. The columns
    // follow cause_names, so cause_names, cause_colours and cause_count have to change together.
    for (int c = 0; c < cause_count; ++c) {
        gp << (c ? ", " : "") << "'causes.dat' using " << c + 2 << (c == 0 ? ":xtic(1)" : "") << " lc rgb '"
           << cause_colours[c] << "' title '" << cause_names[c] << "'";
    }
    // Undoes the slanted tics and the histogram style, which would otherwise carry over to the
    // speed and ring charts.
    gp << "\nset xtics norotate font ',11'\nset style data points\n";

    // The range leaves room around the outer groups: four of them, at 0 to 3, give -0.6 to 3.6.
    // The boxes are 0.8 of their slot wide, 0.32 with two skills, so neighbours don't touch.
    gp << "set output 'speeds.png'\nset title 'How long runs last at the speed they end at'\n"
          "set xlabel 'level and speed at the end (units per second); the number above a box: its runs'\n"
          "set ylabel 'seconds at that speed (p10, p25, median, p75, p90)'\n"
          "set xrange [-0.6:"
       << fixed(static_cast<double>(speeds.size()) - 0.4, 1) << "]\nset yrange [0:*]\nset boxwidth "
       << fixed(0.8 / static_cast<double>(skills.size()) * 0.8, 3) << " absolute\nset xtics (";
    for (std::size_t i = 0; i < speeds.size(); ++i) {
        gp << (i ? ", " : "") << '"' << phase_label(i) << "\" " << i;
    }
    gp << ")\nplot ";
    for (std::size_t k = 0; k < skills.size(); ++k) {
        // Candlesticks take x, box bottom, whisker bottom, whisker top, box top, hence the column
        // order 1:3:2:6:5. The median is a second candlestick with its four heights the same,
        // which leaves a flat line. The count of runs is printed at the p90 whisker.
        gp << (k ? ", " : "") << "'speeds.dat' index " << k
           << " using 1:3:2:6:5 with candlesticks whiskerbars lw 2 lc rgb '" << skill_colour(k) << "' title '"
           << skill_title(k) << "', '' index " << k
           << " using 1:4:4:4:4 with candlesticks lw 3 lc rgb '#000000' notitle, '' index " << k
           << " using 1:6:(sprintf('%d', $7)) with labels offset 0,0.7 font ',9' notitle";
    }
    gp << "\n";

    // Deaths by ring number: of the runs that met ring k (it or a later ring ended them, or the
    // time ran out), the share that ring k ended. Shown while at least 20 runs met the ring (half
    // of them in a smaller report).
    std::size_t smallest = skills.front().runs.size();
    for (const per_skill& s : skills) {
        smallest = std::min(smallest, s.runs.size());
    }
    // 1000 runs in the smallest skill give 20, 30 runs give 15, and a single run gives 1. The
    // lower limit of 1 also keeps the division by `met` below from being by zero.
    const int fewest_met = static_cast<int>(std::min<std::size_t>(20, std::max<std::size_t>(1, smallest / 2)));
    int most_ring = 1;
    {
        auto out = open_out(dir / "rings.dat");
        out << "# ring number, then per skill the share of the runs that met it which it ended (or ?), and "
               "those runs\n";
        for (const per_skill& s : skills) {
            for (const balance_run* r : s.runs) {
                most_ring = std::max(most_ring, r->ring_index);
            }
        }
        for (int k = 1; k <= most_ring; ++k) {
            out << k;
            bool any = false;
            for (const per_skill& s : skills) {
                int met = 0;
                int ended = 0;
                for (const balance_run* r : s.runs) {
                    // A run that ran out of time counts as having met ring k whatever k is. The
                    // others count up to their own ring_index, so a run with ring_index 5 counts
                    // for rings 1 to 5 and for none after.
                    met += (r->ring_index >= k || r->cause == "time_up") ? 1 : 0;
                    ended += r->ring_index == k ? 1 : 0;
                }
                if (met >= fewest_met) {
                    out << ' ' << static_cast<double>(ended) / met << ' ' << met;
                    any = true;
                } else {
                    // The question mark holds the column's place, so the columns of later skills
                    // don't shift, and "set datafile missing" makes gnuplot leave the point out.
                    // The hazard plots rely on that setting too.
                    out << " ? " << met;
                }
            }
            out << '\n';
            // As k grows, `met` can only fall, so once no skill reaches the threshold no later
            // ring will either. Lowering most_ring to this k ends the x axis here as well.
            if (!any) {
                most_ring = k;
                break;
            }
        }
    }
    gp << "set output 'rings.png'\nset title 'Deadly rings: share of the runs meeting ring k that it ends (runs "
          "meeting it >= "
       << fewest_met
       << ")'\nset xlabel 'ring number in the run (1 the first)'\nset ylabel 'share of those runs'\n"
          "set xrange [0.5:"
       << most_ring + 0.5 << "]\nset yrange [0:*]\nset xtics autofreq\nset datafile missing '?'\nplot ";
    for (std::size_t k = 0; k < skills.size(); ++k) {
        gp << (k ? ", " : "") << "'rings.dat' using 1:" << 2 * k + 2 << " with linespoints pt 7 ps 0.6 lw 2 lc rgb '"
           << skill_colour(k) << "' title '" << skill_title(k) << "'";
    }
    gp << "\n";

    // The hazard: of the runs alive at a level (or speed), the share that die in the next second,
    // from the deaths there over the seconds spent there: 1 - exp(-deaths / seconds). Like the
    // rings, only where enough runs went.
    auto hazard = [](int deaths, double seconds) {
        // With 30 deaths in 600 seconds the rate is 0.05 and the share is 1 - exp(-0.05), about
        // 0.049. The exponential keeps the result below 1 where deaths outnumber seconds, and no
        // time spent gives 0.
        return seconds > 0.0 ? 1.0 - std::exp(-static_cast<double>(deaths) / seconds) : 0.0;
    };
    {
        auto out = open_out(dir / "hazard_levels.dat");
        out << "# level, then per skill the hazard a second and the runs that reached the level\n";
        for (int level = 0; level <= highest_shown_level; ++level) {
            out << level;
            for (const per_skill& s : skills) {
                int deaths = 0;
                int reached = 0;
                double seconds = 0.0;
                for (const balance_run* r : s.runs) {
                    // Time counts for the level where it was spent, also for runs that went on to
                    // a higher level or ran out of time. A death counts only at the level where
                    // the run ended. level_seconds needs an entry for each level up to
                    // highest_shown_level.
                    seconds += r->level_seconds[static_cast<std::size_t>(level)];
                    reached += shown_level(*r) >= level ? 1 : 0;
                    deaths += (shown_level(*r) == level && r->cause != "time_up") ? 1 : 0;
                }
                if (reached >= fewest_met) {
                    out << ' ' << hazard(deaths, seconds) << ' ' << reached;
                } else {
                    out << " ? " << reached;
                }
            }
            out << '\n';
        }
    }
    std::vector<float> speed_values;
    for (const per_skill& s : skills) {
        for (const balance_run* r : s.runs) {
            for (const auto& p : r->speed_seconds) {
                // These are the speeds passed through during the runs, not just those at the end,
                // so the list can be longer than the one for the box chart. Equality is exact here
                // and in the matching below, on values copied from the runs.
                if (std::find(speed_values.begin(), speed_values.end(), p.first) == speed_values.end()) {
                    speed_values.push_back(p.first);
                }
            }
        }
    }
    std::sort(speed_values.begin(), speed_values.end());
    {
        auto out = open_out(dir / "hazard_speeds.dat");
        out << "# speed, then per skill the hazard a second and the runs that went at that speed\n";
        for (float v : speed_values) {
            out << '"' << float_text(v) << '"';
            for (const per_skill& s : skills) {
                int deaths = 0;
                int runs = 0;
                double seconds = 0.0;
                for (const balance_run* r : s.runs) {
                    for (const auto& p : r->speed_seconds) {
                        if (p.first == v) {
                            seconds += p.second;
                            ++runs;
                        }
                    }
                    // The seconds come from the run's list of speeds, the death from its
                    // end_speed. Running out of time adds seconds but no death, so such runs lower
                    // the hazard.
                    deaths += (r->end_speed == v && r->cause != "time_up") ? 1 : 0;
                }
                if (runs >= fewest_met) {
                    out << ' ' << hazard(deaths, seconds) << ' ' << runs;
                } else {
                    out << " ? " << runs;
                }
            }
            out << '\n';
        }
    }
    gp << "set output 'hazard.png'\nset multiplot layout 1,2 title 'Hazard: share of the runs alive that die in "
          "the next second (number on a bar: its runs; bars of "
       << fewest_met
       << " runs or more)'\n"
          "set xrange [*:*]\nset yrange [0:*]\nset ylabel 'share dying in the next second'\n"
          "set style data histograms\nset style histogram clustered gap 1\nset boxwidth 0.9 relative\n"
          "set key below horizontal\n";
    // In a clustered histogram with a gap of 1, the group and its gap together fill one unit, so a
    // bar is 1 / (skills + 1) wide. This has to agree with the gap set above, or the numbers drift
    // off their bars.
    const double bar = 1.0 / (static_cast<double>(skills.size()) + 1.0);
    // One loop serves both panels because the two hazard files have the same layout: a label, then
    // the hazard and the number of runs for each skill.
    for (const char* which : {"levels", "speeds"}) {
        gp << "set title 'per " << (which[0] == 'l' ? "level" : "speed (units per second)")
           << "'\nset xlabel ''\nplot ";
        for (std::size_t k = 0; k < skills.size(); ++k) {
            // How far skill k's bar lies from the middle of its group: with two skills a bar is
            // 1/3 wide and the shifts are -0.167 and 0.167. Gnuplot's $0 is the row number, where
            // the group is centred.
            const double shift = (static_cast<double>(k) - (static_cast<double>(skills.size()) - 1.0) / 2.0) * bar;
            gp << (k ? ", " : "") << "'hazard_" << which << ".dat' using " << 2 * k + 2 << ":xtic(1) lc rgb '"
               << skill_colour(k) << "' title '" << skill_title(k) << "', '' using ($0+" << fixed(shift, 3)
               << "):" << 2 * k + 2 << ":(sprintf('%d', $" << 2 * k + 3
               << ")) with labels offset 0,0.6 font ',8' notitle";
        }
        gp << "\n";
    }
    gp << "unset multiplot\n";
}

// Runs gnuplot on the script in `dir`; throws naming what went wrong.
void draw_charts(const fs::path& dir, const char* script) {
    // Pending stdio output is written now, so that it comes before whatever gnuplot prints.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("cannot start gnuplot: ") + std::strerror(errno));
    }
    // The child either becomes gnuplot or leaves through _exit, which skips the exit handlers and
    // stream flushing inherited from the parent; it must not return into the caller's code.
    // `script` is looked up after the change of directory, so it is a name relative to `dir`.
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) {
            ::_exit(126);
        }
        ::execlp("gnuplot", "gnuplot", script, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The parent waits here, so the pictures are finished when the function returns without
    // throwing.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 127 is the child's own code for a failed exec and is reported apart from gnuplot's errors.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        throw std::runtime_error("gnuplot is not installed (tools/setup installs it); the CSV is in " + dir.string());
    }
    // This takes in the 126 of a failed chdir, an error status from gnuplot itself and an end by a
    // signal.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("gnuplot failed on " + (dir / script).string());
    }
}

} // namespace wj::balance_parts
