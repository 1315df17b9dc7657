// The designer's comparisons: compare.csv (the report's numbers against a change, on the same
// seeds and skills) and sweep.csv (one tuned number at several values), with their charts.

#include "app/balance/paired.hpp"
#include "app/balance/parts.hpp"
#include "engine/core/trace.hpp"

#include <cmath>
#include <future>
#include <map>
#include <utility>

namespace wj::balance_parts {

namespace fs = std::filesystem;

namespace {

// Gives 1 or 0, so the mean over the runs is the share with that cause: 3 of 12 runs give 0.25. A
// cause that cause_index doesn't know gives 0 for the indexes used here.
double cause_is(const balance_run& r, int c) {
    return cause_index(r.cause) == c ? 1.0 : 0.0;
}

} // namespace

// The order of this list sets the rows of both CSV files and the columns of sweep.dat. Names
// matter too: write_compare puts those starting with "share_" in the percentage-point panel, and
// write_sweep finds its panels by name.
std::vector<metric> metrics() {
    // An entry turns one run into a number and says whether the median or the mean sums up those
    // numbers. The time limits are strict, so a run of exactly 30 s is not past 30 s. 12 rings in
    // 40 s make 18 a minute, and a run of no length counts as 0.
    std::vector<metric> m = {
        {"median_score", summary::median, [](const balance_run& r) { return static_cast<double>(r.score); }},
        {"mean_score", summary::mean, [](const balance_run& r) { return static_cast<double>(r.score); }},
        {"mean_coins", summary::mean, [](const balance_run& r) { return static_cast<double>(r.coins); }},
        {"mean_duration", summary::mean, [](const balance_run& r) { return r.duration; }},
        {"mean_level", summary::mean, [](const balance_run& r) { return static_cast<double>(r.level); }},
        {"share_past_30s", summary::mean, [](const balance_run& r) { return r.duration > 30.0 ? 1.0 : 0.0; }},
        {"share_past_60s", summary::mean, [](const balance_run& r) { return r.duration > 60.0 ? 1.0 : 0.0; }},
        {"rings_per_minute", summary::mean,
         [](const balance_run& r) { return r.duration > 0.0 ? 60.0 * r.rings_passed / r.duration : 0.0; }},
    };
    // The numbers 0 to 4 are cause indexes, so a change to the order of causes has to be made here
    // as well.
    m.push_back({"share_border", summary::mean, [](const balance_run& r) { return cause_is(r, 0); }});
    m.push_back({"share_wrong_way", summary::mean, [](const balance_run& r) { return cause_is(r, 1); }});
    m.push_back({"share_missed_ring", summary::mean, [](const balance_run& r) { return cause_is(r, 2); }});
    m.push_back({"share_other_collider", summary::mean, [](const balance_run& r) { return cause_is(r, 3); }});
    m.push_back({"share_time_up", summary::mean, [](const balance_run& r) { return cause_is(r, 4); }});
    return m;
}

std::vector<compared> write_compare(const fs::path& dir, const std::vector<balance_run>& runs) {
    // Pairs: the same seed at the same skill, played with the report's numbers (variant 0) and
    // with the change (variant 1).
    std::map<std::pair<float, std::uint64_t>, std::pair<const balance_run*, const balance_run*>> pairs;
    for (const balance_run& r : runs) {
        // The first run of a pair creates the entry with two null pointers and fills one, so the
        // runs may come in any order. Should two runs have the same skill, seed and variant, the
        // later one stays. The pointers lead into `runs`, which must not change while the pairs
        // are used.
        auto& p = pairs[{r.skill, r.seed}];
        (r.variant == 0 ? p.first : p.second) = &r;
    }
    // Each metric's resamples on a thread of its own: they share nothing but the runs, read only.
    const auto ms = metrics();
    // Declared after `pairs` and `ms`, and so destroyed before them: a future from std::async
    // waits for its thread, which keeps the data the threads refer to alive even when an exception
    // leaves the function early.
    std::vector<std::future<compared>> work;
    for (const metric& m : ms) {
        work.push_back(std::async(std::launch::async, [&pairs, &m] {
            std::vector<double> a;
            std::vector<double> b;
            for (const auto& [key, p] : pairs) {
                // A run without its partner is dropped, so a[i] and b[i] come from the same seed
                // and skill. The size passed on below is the number of complete pairs.
                if (p.first && p.second) {
                    a.push_back(m.of(*p.first));
                    b.push_back(m.of(*p.second));
                }
            }
            return compared{m.name, compare_paired(a, b, m.how), a.size()};
        }));
    }
    std::vector<compared> out;
    for (auto& w : work) {
        // Collected in the order of the metrics, whichever thread finishes first. An exception
        // thrown in a thread comes out here.
        out.push_back(w.get());
    }
    auto csv = open_out(dir / "compare.csv");
    csv << "metric,a,b,diff,ci_low,ci_high,p\n";
    for (const compared& c : out) {
        csv << c.name << ',' << fixed(c.r.a, 4) << ',' << fixed(c.r.b, 4) << ',' << fixed(c.r.diff, 4) << ','
            << fixed(c.r.ci_low, 4) << ',' << fixed(c.r.ci_high, 4) << ',' << fixed(c.r.p, 4) << '\n';
    }
    // The chart, in two panels: the amounts (score, coins, seconds, level, rings) as a change in %
    // of a, and the shares in percentage points, which a share near 0 would blow up in %.
    auto dat = open_out(dir / "compare.dat");
    dat << "# row, diff, ci_low, ci_high, metric; block 0: in % of a, block 1: shares in percentage points\n";
    int rows[2] = {0, 0};
    for (int block = 0; block < 2; ++block) {
        for (const compared& c : out) {
            const bool share = c.name.rfind("share_", 0) == 0;
            if (share != (block == 1)) {
                continue;
            }
            // A mean that goes from 40 to 46 has a difference of 6 and a scale of 100 / 40, so it
            // is drawn at 15 %. A share that rises by 0.03 is drawn at 3 points. Dividing by the
            // absolute value keeps the sign of the difference, and an amount that is 0 in a is
            // drawn at 0.
            const double scale = share ? 100.0 : (std::abs(c.r.a) > 0.0 ? 100.0 / std::abs(c.r.a) : 0.0);
            // Rows are numbered from 0 within their block, and the number is the height of the
            // point in the chart.
            dat << rows[block]++ << ' ' << c.r.diff * scale << ' ' << c.r.ci_low * scale << ' ' << c.r.ci_high * scale
                << " \"" << c.name << "\"\n";
        }
        dat << "\n\n";
    }
    auto gp = open_out(dir / "compare.gp");
    gp << "# Draws compare.png from compare.dat: gnuplot compare.gp\n"
          "set terminal pngcairo size 1000,520 font 'DejaVu Sans,11' noenhanced\n"
          "set output 'compare.png'\nset multiplot layout 1,2 title 'b against a: each difference (b - a) with its "
          "95 % interval'\nset grid xtics lc rgb '#dddddd'\nset ytics scale 0\nunset key\n"
          "set arrow 1 from 0, graph 0 to 0, graph 1 nohead lc rgb '#000000'\nset offsets graph 0.05, graph 0.05, 0, "
          "0\n";
    const char* titles[2] = {"change in % of a", "change in percentage points"};
    for (int block = 0; block < 2; ++block) {
        // The range fits the rows counted above: six rows, at 0 to 5, give -0.7 to 5.7. The
        // columns are the difference, the row, then the ends of the interval, with the metric's
        // name as the tic.
        gp << "set xlabel '" << titles[block] << "'\nset yrange [-0.7:" << rows[block] - 0.3
           << "]\nplot 'compare.dat' index " << block
           << " using 2:1:3:4:ytic(5) with xerrorbars pt 7 ps 1.2 lw 2 lc rgb '#1f77b4'\n";
    }
    gp << "unset multiplot\n";
    return out;
}

std::vector<swept> write_sweep(const fs::path& dir, const std::string& name, const std::vector<std::string>& values,
                               const std::vector<balance_run>& runs) {
    std::vector<swept> out;
    auto csv = open_out(dir / "sweep.csv");
    csv << "value,metric,estimate,ci_low,ci_high\n";
    const auto ms = metrics();
    auto dat = open_out(dir / "sweep.dat");
    dat << "# value, then estimate, ci_low, ci_high for each metric in the order of sweep.csv\n";
    // A value's position is its variant number, so `values` must be in the order in which the
    // variants were numbered. The text is written as it came and is also the x coordinate of the
    // chart.
    for (std::size_t v = 0; v < values.size(); ++v) {
        dat << values[v];
        for (const metric& m : ms) {
            std::vector<double> xs;
            for (const balance_run& r : runs) {
                if (r.variant == static_cast<int>(v)) {
                    xs.push_back(m.of(r));
                }
            }
            // Each value gets an interval from its own runs alone; unlike in write_compare, runs
            // with the same seed are not paired.
            const estimate e = bootstrap_estimate(xs, m.how);
            out.push_back({values[v], m.name, e});
            csv << values[v] << ',' << m.name << ',' << fixed(e.value, 4) << ',' << fixed(e.low, 4) << ','
                << fixed(e.high, 4) << '\n';
            dat << ' ' << e.value << ' ' << e.low << ' ' << e.high;
        }
        dat << '\n';
    }
    // One panel per main metric against the value, the interval as a band.
    auto gp = open_out(dir / "sweep.gp");
    gp << "# Draws sweep.png from sweep.dat: gnuplot sweep.gp\n"
          "set terminal pngcairo size 1000,700 font 'DejaVu Sans,10' noenhanced\n"
          "set output 'sweep.png'\nset multiplot layout 2,3 title 'Sweep of "
       << name
       << ": estimate and 95 % interval at each value'\nset grid lc rgb '#dddddd'\nunset key\n"
          "set style fill transparent solid 0.25 noborder\nset xlabel '"
       << name << "'\n";
    // Six names for the six places of the 2 by 3 layout. They have to be spelt as in metrics(),
    // since the search below compares text.
    const char* shown[] = {"mean_score",     "median_score", "mean_duration",
                           "share_past_30s", "mean_level",   "rings_per_minute"};
    for (const char* s : shown) {
        std::size_t k = 0;
        while (k < ms.size() && ms[k].name != std::string(s)) {
            ++k;
        }
        // Column 1 is the value and a metric takes three columns after it. mean_duration is at k =
        // 3, so its estimate is in column 11 and its interval in 12 and 13.
        const std::size_t col = 2 + 3 * k;
        gp << "set title '" << s << "'\nplot 'sweep.dat' using 1:" << col + 1 << ':' << col + 2
           << " with filledcurves lc rgb '#1f77b4', '' using 1:" << col
           << " with linespoints pt 7 lw 2 lc rgb '#1f77b4'\n";
    }
    gp << "unset multiplot\n";
    return out;
}

} // namespace wj::balance_parts
