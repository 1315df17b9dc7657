// index.html: the summary page of the balance report, with its tables and the charts.

#include "app/balance/parts.hpp"
#include "engine/core/trace.hpp"

#include <algorithm>
#include <iterator>

namespace wj::balance_parts {

namespace fs = std::filesystem;

namespace {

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

void write_html(const fs::path& dir, const std::vector<per_skill>& skills, const std::string& command_line,
                std::size_t runs, double seconds) {
    auto out = open_out(dir / "index.html");
    out << "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>walljump balance report</title>\n"
           "<style>body{font-family:sans-serif;max-width:960px;margin:2em auto;color:#222}"
           "table{border-collapse:collapse;margin:1em 0}td,th{border:1px solid #bbb;padding:3px 8px;"
           "text-align:right}th{background:#eee}code{background:#f4f4f4;padding:2px 4px}img{max-width:100%}"
           "</style></head><body>\n<h1>walljump balance report</h1>\n";
    out << "<p>Made by <code>" << html_escape(command_line) << "</code>: " << runs
        << " runs, each started from the menu by the bot, in " << fixed(seconds, 1)
        << " s. Every run is a row of <a href=\"runs.csv\">runs.csv</a> and replays with <code>"
        << html_escape(replay_command("SEED", "SKILL")) << "</code>.</p>\n";
    struct measure {
        const char* name;
        double (*get)(const balance_run&);
        int digits;
    };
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
            std::vector<double> v;
            for (const balance_run* r : s.runs) {
                v.push_back(m.get(*r));
            }
            std::sort(v.begin(), v.end());
            out << "<tr>";
            if (first) {
                out << "<td rowspan=\"" << std::size(measures) << "\">" << float_text(s.skill) << "</td><td rowspan=\""
                    << std::size(measures) << "\">" << s.runs.size() << "</td>";
                first = false;
            }
            out << "<td style=\"text-align:left\">" << m.name << "</td>";
            for (double p : {10.0, 25.0, 50.0, 75.0, 90.0, 100.0}) {
                out << "<td>" << fixed(percentile(v, p), m.digits) << "</td>";
            }
            out << "</tr>\n";
        }
    }
    out << "</table>\n<h2>How runs end</h2>\n<table><tr><th>skill</th>";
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
    const char* charts[][2] = {{"scores.png", "Score distribution per skill"},
                               {"survival.png", "Survival over time"},
                               {"levels.png", "Level reached"},
                               {"causes.png", "Causes of the end per level"},
                               {"speeds.png", "Survival time at each speed"}};
    for (const auto& c : charts) {
        out << "<h2>" << c[1] << "</h2>\n<img src=\"" << c[0] << "\" alt=\"" << c[1] << "\">\n";
    }
    out << "</body></html>\n";
}

} // namespace wj::balance_parts
