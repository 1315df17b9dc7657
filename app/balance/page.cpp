// index.html: the summary page of the balance report, with its tables and the charts.

#include "app/balance/parts.hpp"
#include "engine/core/trace.hpp"

#include <algorithm>
#include <iterator>

namespace wj::balance_parts {

namespace fs = std::filesystem;

namespace {

// Copies the text byte by byte and puts an entity in place of the four characters that carry
// meaning in markup. Because each input character is looked at once, the ampersand of an inserted
// entity is not escaped again. A single quote passes unchanged, so the result belongs in element
// text or inside double quotes. The bytes of a multi-byte UTF-8 character go through the default
// case untouched, which suits the charset the page declares.
std::string html_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

// Streams the page from top to bottom: the facts, the comparison or sweep if there is one, the two
// tables per skill, then the charts. An empty `comparison` or `sweep` leaves its section out.
// Images and data files are named relative to the page, so they have to lie in `dir` beside it.
// Throws through open_out when the file cannot be opened.
void write_html(const fs::path& dir, const std::vector<per_skill>& skills, const report_facts& facts,
                const std::vector<compared>& comparison, const std::vector<swept>& sweep) {
    auto out = open_out(dir / "index.html");
    out << "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>walljump balance report</title>\n"
           "<style>body{font-family:sans-serif;max-width:960px;margin:2em auto;color:#222}"
           "table{border-collapse:collapse;margin:1em 0}td,th{border:1px solid #bbb;padding:3px 8px;"
           "text-align:right}th{background:#eee}code{background:#f4f4f4;padding:2px 4px}img{max-width:100%}"
           "</style></head><body>\n<h1>walljump balance report</h1>\n";
    std::string skill_list;
    for (const per_skill& s : skills) {
        // The separator goes before each skill but the first, told by the list still being empty,
        // so three skills get two commas.
        skill_list += (skill_list.empty() ? "" : ", ") + float_text(s.skill);
    }
    // Joins settings with single spaces, so "A=1" and "B=2" become "A=1 B=2". The fallback wording
    // keeps the tuning row from standing blank when nothing was set. The result is not escaped
    // here; each caller passes it through html_escape.
    auto joined = [](const std::vector<std::string>& v) {
        std::string text;
        for (const std::string& one : v) {
            text += (text.empty() ? "" : " ") + one;
        }
        return text.empty() ? std::string("none (the shipped numbers)") : text;
    };
    out << "<table><tr><th>command</th><td style=\"text-align:left\"><code>" << html_escape(facts.command_line)
        << "</code> (also in <a href=\"command.txt\">command.txt</a>)</td></tr>\n<tr><th>build</th><td "
           "style=\"text-align:left\">commit "
        << html_escape(facts.commit)
        << " (when the build was configured)</td></tr>\n<tr><th>made</th><td style=\"text-align:left\">"
        << html_escape(facts.date) << ", " << facts.runs << " runs in " << fixed(facts.seconds, 1)
        << " s</td></tr>\n<tr><th>seeds</th><td style=\"text-align:left\">" << facts.first_seed << " to "
        << facts.last_seed << " at every skill</td></tr>\n<tr><th>skills</th><td style=\"text-align:left\">"
        << skill_list << "</td></tr>\n<tr><th>cap</th><td style=\"text-align:left\">" << seconds_text(facts.cap)
        << " s a run (a run still going then ends as time_up)</td></tr>\n<tr><th>tuning</th><td "
           "style=\"text-align:left\">"
        << html_escape(joined(facts.changes)) << "</td></tr></table>\n";
    out << "<p>Each run starts from the menu, the bot pressing PLAY. Every run is a row of <a "
           "href=\"runs.csv\">runs.csv</a>, whose <code>replay</code> column plays that run alone, stops a frame "
           "after its end and keeps its records in a fresh folder.</p>\n";
    // The emptiness test also guards the call to front() below. The number of pairs is taken from
    // the first row and stands for the whole table.
    if (!comparison.empty()) {
        out << "<h2>Comparison: a = the report's numbers, b = with <code>" << html_escape(joined(facts.compare))
            << "</code></h2>\n<p>" << comparison.front().pairs
            << " pairs: the same seed at the same skill, played once with each. diff = b &minus; a; the 95 % "
               "interval is the 2.5th to 97.5th percentile of "
            << paired_rounds
            << " paired bootstrap resamples (pairs drawn with replacement); p is two-sided, from a paired "
               "randomisation test ("
            << paired_rounds
            << " random swaps of a and b within pairs, the observed split counted). Shares are 0 to 1. In "
               "<a href=\"compare.csv\">compare.csv</a>.</p>\n<table><tr><th>metric</th><th>a</th><th>b</th>"
               "<th>diff</th><th>95 % interval</th><th>p</th></tr>\n";
        for (const compared& c : comparison) {
            // True when the whole interval lies on one side of 0. An interval of 0.2 to 0.9 is
            // bold, while -0.1 to 0.4 is not, nor is 0 to 0.3, as the tests are strict. They use
            // the unrounded ends, so a low end of 0.0004 prints as 0.000 and the row is still
            // bold.
            const bool clear = c.r.ci_low > 0.0 || c.r.ci_high < 0.0;
            out << "<tr" << (clear ? " style=\"font-weight:bold\"" : "") << "><td style=\"text-align:left\">" << c.name
                << "</td><td>" << fixed(c.r.a, 3) << "</td><td>" << fixed(c.r.b, 3) << "</td><td>" << fixed(c.r.diff, 3)
                << "</td><td>" << fixed(c.r.ci_low, 3) << " to " << fixed(c.r.ci_high, 3) << "</td><td>"
                << fixed(c.r.p, 3) << "</td></tr>\n";
        }
        out << "</table>\n<p>Bold: the interval leaves out 0.</p>\n<img src=\"compare.png\" alt=\"the differences "
               "with their intervals\">\n";
    }
    // Only whether `sweep` is empty matters here: its numbers reach the reader through the chart
    // and the CSV, and the heading takes the name and values from `facts`.
    if (!sweep.empty()) {
        out << "<h2>Sweep of <code>" << html_escape(facts.sweep_name)
            << "</code>: " << html_escape(joined(facts.sweep_values))
            << "</h2>\n<p>The same seeds and skills at each value; the band is a 95 % bootstrap interval ("
            << paired_rounds
            << " resamples of each value's runs alone). The runs of two values are pairs, so the difference "
               "between two of them is known far better than two bands suggest: <code>--compare</code> measures "
               "it. The tables and charts below show the first value. In <a "
               "href=\"sweep.csv\">sweep.csv</a>.</p>\n<img src=\"sweep.png\" alt=\"each metric against the "
               "value\">\n";
    }
    // One row of the table for each skill: its label, how to read the number from a run, and the
    // digits to print. A plain function pointer is enough because the lambdas below capture
    // nothing.
    struct measure {
        const char* name;
        double (*get)(const balance_run&);
        int digits;
    };
    // Whole numbers are cast to double so that one percentile function serves all the rows. They
    // print without decimals, which loses nothing since a nearest-rank percentile is one of the
    // runs' own values.
    const measure measures[] = {
        {"score", [](const balance_run& r) { return static_cast<double>(r.score); }, 0},
        {"coins", [](const balance_run& r) { return static_cast<double>(r.coins); }, 0},
        {"level", [](const balance_run& r) { return static_cast<double>(r.level); }, 0},
        {"duration (s)", [](const balance_run& r) { return r.duration; }, 2},
        {"seconds at the end speed", [](const balance_run& r) { return r.seconds_at_end_speed; }, 2},
    };
    out << "<h2>Medians and percentiles per skill</h2>\n<table><tr><th>skill</th><th>runs</th><th>measure</th>"
           "<th>p10</th><th>p25</th><th>median</th><th>p75</th><th>p90</th><th>max</th></tr>\n";
    for (const per_skill& s : skills) {
        bool first = true;
        for (const measure& m : measures) {
            // Collected afresh for each measure, since every measure orders the runs differently.
            // percentile expects sorted input, so the sort must come before the cells are written.
            std::vector<double> v;
            for (const balance_run* r : s.runs) {
                v.push_back(m.get(*r));
            }
            std::sort(v.begin(), v.end());
            out << "<tr>";
            if (first) {
                // The skill and its run count are written once and span all five measure rows. The
                // later rows must leave these two cells out, or their columns would shift to the
                // right.
                out << "<td rowspan=\"" << std::size(measures) << "\">" << float_text(s.skill) << "</td><td rowspan=\""
                    << std::size(measures) << "\">" << s.runs.size() << "</td>";
                first = false;
            }
            out << "<td style=\"text-align:left\">" << m.name << "</td>";
            // The order matches the header cells above, and 100 gives the column headed max. These
            // are percentages; percentile divides them by 100 itself.
            for (double p : {10.0, 25.0, 50.0, 75.0, 90.0, 100.0}) {
                out << "<td>" << fixed(percentile(v, p), m.digits) << "</td>";
            }
            out << "</tr>\n";
        }
    }
    out << "</table>\n<h2>How runs end</h2>\n<table><tr><th>skill</th>";
    // Columns follow cause_names, and the cells below use the same positions through cause_index,
    // so the order of that array fixes both.
    for (const char* c : cause_names) {
        out << "<th>" << c << "</th>";
    }
    out << "</tr>\n";
    for (const per_skill& s : skills) {
        out << "<tr><td>" << float_text(s.skill) << "</td>";
        for (int c = 0; c < cause_count; ++c) {
            out << "<td>"
                << fixed(100.0 * share_of(s, [&](const balance_run* r) { return cause_index(r->cause) == c; }), 1)
                << " %</td>";
        }
        out << "</tr>\n";
    }
    out << "</table>\n";
    // Each pair is an image's file name and its title. The title serves as both heading and alt
    // text and is written without escaping, so a new one must hold no markup characters or double
    // quotes.
    const char* charts[][2] = {{"scores.png", "Score distribution per skill"},
                               {"survival.png", "Survival over time"},
                               {"levels.png", "Level reached"},
                               {"causes.png", "Causes of the end per level"},
                               {"speeds.png", "Survival time at each level and speed"},
                               {"rings.png", "Deaths by ring number"},
                               {"hazard.png", "Hazard per level and per speed"}};
    for (const auto& c : charts) {
        out << "<h2>" << c[1] << "</h2>\n<img src=\"" << c[0] << "\" alt=\"" << c[1] << "\">\n";
    }
    out << "</body></html>\n";
}

} // namespace wj::balance_parts
