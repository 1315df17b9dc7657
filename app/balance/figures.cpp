// The figures the report's files share: percentiles, the causes by their place, numbers with a
// fixed count of digits, the skills' colours.

#include "app/balance/parts.hpp"

#include "app/percentile.hpp"
#include "engine/core/trace.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace wj::balance_parts {

namespace fs = std::filesystem;

namespace {

// One colour per skill, in order; the causes have their own.
constexpr const char* skill_colours[] = {"#d62728", "#1f77b4", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b"};

} // namespace

double percentile(const std::vector<double>& sorted, double p) {
    return nearest_rank(sorted, p / 100.0);
}

std::string replay_command(const options& o, const job& j) {
    std::string c = "walljump --headless --scene MainMenu --seed " + std::to_string(j.seed) + " --bot --bot-skill " +
                    float_text(j.skill) + " --one-run --seconds " + seconds_text(run_cap(o)) + " --fresh-data";
    if (o.dt != 1.0f / 60.0f) {
        c += " --dt " + float_text(o.dt);
    }
    for (const std::string& change : *j.changes) {
        c += " --set " + change;
    }
    return c + " --trace -";
}

int cause_index(const std::string& cause) {
    for (int i = 0; i < cause_count; ++i) {
        if (cause == cause_names[i]) {
            return i;
        }
    }
    return -1;
}

std::string seconds_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

const char* skill_colour(std::size_t i) {
    return skill_colours[i % std::size(skill_colours)];
}

std::ofstream open_out(const fs::path& p) {
    std::ofstream out(p);
    if (!out) {
        throw std::runtime_error(p.string() + ": cannot be written");
    }
    return out;
}

} // namespace wj::balance_parts
