// runs.csv: one row for every run, in the order of the skills given and then by seed.

#include "app/balance/parts.hpp"
#include "engine/core/trace.hpp"

namespace wj::balance_parts {

namespace fs = std::filesystem;

namespace {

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

void write_csv(const fs::path& dir, const std::vector<balance_run>& runs) {
    auto out = open_out(dir / "runs.csv");
    out << "seed,skill,score,coins,level,duration,end_speed,seconds_at_end_speed,cause,entity_id,entity_name,"
           "entity_tag,x,y\n";
    for (const balance_run& r : runs) {
        out << r.seed << ',' << float_text(r.skill) << ',' << r.score << ',' << r.coins << ',' << r.level << ','
            << fixed(r.duration, 4) << ',' << float_text(r.end_speed) << ',' << fixed(r.seconds_at_end_speed, 4) << ','
            << r.cause << ',' << r.by_id << ',' << csv_field(r.by_name) << ',' << csv_field(r.by_tag) << ','
            << float_text(r.x) << ',' << float_text(r.y) << '\n';
    }
}

} // namespace wj::balance_parts
