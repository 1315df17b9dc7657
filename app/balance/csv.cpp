// runs.csv: one row for every run, in the order of the skills given and then by seed.

#include "app/balance/parts.hpp"
#include "engine/core/trace.hpp"

namespace wj::balance_parts {

namespace fs = std::filesystem;

namespace {

// Quotes a field only when a comma, a quote or a line break in it would upset the row, and doubles
// the quotes inside: a"b becomes "a""b". Other text goes out unchanged.
std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) {
        return s;
    }
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

// The columns below have to stay in the order of the header. `variants` holds the changes of each
// variant at its number, so r.variant must be a valid index into it.
void write_csv(const fs::path& dir, const std::vector<balance_run>& runs, const options& o,
               const std::vector<std::vector<std::string>>& variants) {
    auto out = open_out(dir / "runs.csv");
    out << "seed,skill,score,coins,level,duration,end_speed,seconds_at_end_speed,cause,entity_id,entity_name,"
           "entity_tag,x,y,ring_index,height,since_leap,arrowed,rings_passed,level0_seconds,level1_seconds,"
           "level2_seconds,level3_seconds,level4_seconds,speed_seconds,variant,changes,replay\n";
    for (const balance_run& r : runs) {
        const auto& changes = variants[static_cast<std::size_t>(r.variant)];
        out << r.seed << ',' << float_text(r.skill) << ',' << r.score << ',' << r.coins << ',' << r.level << ','
            << fixed(r.duration, 4) << ',' << float_text(r.end_speed) << ',' << fixed(r.seconds_at_end_speed, 4) << ','
            << r.cause << ',' << r.by_id << ',' << csv_field(r.by_name) << ',' << csv_field(r.by_tag) << ','
            << float_text(r.x) << ',' << float_text(r.y) << ',' << r.ring_index << ',' << fixed(r.height, 3) << ','
            << fixed(r.since_leap, 4) << ',' << (r.arrowed ? 1 : 0) << ',' << r.rings_passed;
        // The header names five of these columns, level0 to level4, so level_seconds has to hold
        // five entries or the later columns shift.
        for (double s : r.level_seconds) {
            out << ',' << fixed(s, 4);
        }
        // "SPEED:SECONDS" pairs in the order the run met them.
        std::string speeds;
        // Spaces separate the pairs, so a run with several speeds still fills just one column.
        for (const auto& [speed, seconds] : r.speed_seconds) {
            speeds += (speeds.empty() ? "" : " ") + float_text(speed) + ":" + fixed(seconds, 4);
        }
        std::string joined;
        for (const std::string& c : changes) {
            joined += (joined.empty() ? "" : " ") + c;
        }
        // The changes and the replay command are quoted where needed, as they may hold commas. The
        // command is built from the run's seed, skill and variant together with that variant's
        // changes.
        out << ',' << speeds << ',' << r.variant << ',' << csv_field(joined) << ','
            << csv_field(replay_command(o, {r.seed, r.skill, r.variant, &changes})) << '\n';
    }
}

} // namespace wj::balance_parts
