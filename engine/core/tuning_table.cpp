/*
 * Loads the tuned numbers from a JSON object into a tuning struct, and lets single values be
 * changed by name afterwards. One table of slots ties each name to a struct field and its range,
 * and loading, listing, changing and error texts all work from it. Each value is checked against
 * its own slot before it is stored, while rules between values are checked separately, once a
 * whole set of values is in place. Every refusal is thrown as tuning_error.
 */
#include "engine/core/tuning_table.hpp"

#include "engine/core/json_file.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>

namespace wj {

namespace {

// The list of tuned numbers: its order is the order of --list-parameters and of the report.
struct slot {
    std::string_view name;
    // The alternative held says which field to reach and also whether the number is whole, so no
    // separate flag can disagree with the field's type.
    std::variant<std::int32_t tuning::*, float tuning::*> field;
    // Both ends are allowed. A double holds every int32 and float exactly, so one pair of bounds
    // serves both kinds.
    double lowest;
    double highest;
};

constexpr std::int32_t most_score = 100000;

// The name here is both the key in the file and the name set() accepts. A row added here makes its
// key compulsory in the file, because load() refuses a file that lacks any slot.
const slot slots[] = {
    {"level1_above", &tuning::level1_above, 0, most_score},
    {"level1_below", &tuning::level1_below, 0, most_score},
    {"level2_above", &tuning::level2_above, 0, most_score},
    {"level2_below", &tuning::level2_below, 0, most_score},
    {"level2_speed", &tuning::level2_speed, 1, 30},
    {"level3_above", &tuning::level3_above, 0, most_score},
    {"level3_below", &tuning::level3_below, 0, most_score},
    {"level3_speed", &tuning::level3_speed, 1, 30},
    {"level4_above", &tuning::level4_above, 0, most_score},
    {"level4_below", &tuning::level4_below, 0, most_score},
    {"level4_speed", &tuning::level4_speed, 1, 30},
    {"top_speed_above", &tuning::top_speed_above, 0, most_score},
    {"top_speed", &tuning::top_speed, 1, 30},
    {"start_speed", &tuning::start_speed, 1, 30},
    // Below a tenth of a second the rings would stand closer than the character can leap.
    {"shortest_wait", &tuning::shortest_wait, 0.1, 10},
    {"longest_wait", &tuning::longest_wait, 0.1, 10},
    {"coin_wait", &tuning::coin_wait, 0, 10},
    // The walls stand at 4.4; a ring beyond 3 would touch them.
    {"ring_reach", &tuning::ring_reach, 0, 3},
    // Rings appear above the top of the screen (8) and below where nothing is drawn yet.
    {"lowest_ring", &tuning::lowest_ring, 8, 30},
    {"highest_ring", &tuning::highest_ring, 8, 30},
    {"arrow_score", &tuning::arrow_score, 0, most_score},
};

bool is_whole(const slot& s) {
    return std::holds_alternative<std::int32_t tuning::*>(s.field);
}

double read(const tuning& t, const slot& s) {
    if (is_whole(s)) {
        return t.*std::get<std::int32_t tuning::*>(s.field);
    }
    return t.*std::get<float tuning::*>(s.field);
}

void write(tuning& t, const slot& s, double v) {
    // The value must have passed fault_of() first: the cast to an integer would drop a fraction
    // silently, and is undefined for a number outside the int32 range.
    if (is_whole(s)) {
        t.*std::get<std::int32_t tuning::*>(s.field) = static_cast<std::int32_t>(v);
    } else {
        t.*std::get<float tuning::*>(s.field) = static_cast<float>(v);
    }
}

std::string number_text(double v) {
    char buf[32];
    // %g keeps six significant digits, so the top score bound still prints as 100000; a bound of
    // 1000000 would print as 1e+06.
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string range_text(const slot& s) {
    return (is_whole(s) ? "a whole number from " : "a number from ") + number_text(s.lowest) + " to " +
           number_text(s.highest);
}

const slot* find(std::string_view name) {
    for (const slot& s : slots) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

std::string known_names() {
    std::string out;
    for (const slot& s : slots) {
        out += out.empty() ? "" : ", ";
        out += s.name;
    }
    return out;
}

// Empty when `v` may be the value of `s`, else why not.
std::string fault_of(const slot& s, double v) {
    // The finite test is needed for NaN, which would pass both range comparisons because each is
    // false. For a whole slot 3.0 is accepted and 3.5 refused.
    if (!std::isfinite(v) || v < s.lowest || v > s.highest || (is_whole(s) && v != std::floor(v))) {
        return std::string(s.name) + " takes " + range_text(s);
    }
    return {};
}

} // namespace

tuning_table tuning_table::load(const std::string& path) {
    // The lambda is called at once, so that doc can be initialised inside a try block and still
    // live for the rest of the function, where where() needs it to place later faults.
    json_document doc = [&] {
        try {
            return read_json_document(path);
        } catch (const json_file_error& e) {
            throw tuning_error(e.what());
        }
    }();
    const nlohmann::json& root = doc.root();
    if (!root.is_object()) {
        throw tuning_error(doc.where(root) + ": wants an object of tuned numbers by name");
    }
    tuning_table t;
    for (auto it = root.begin(); it != root.end(); ++it) {
        // An unknown key is refused rather than skipped, so a misspelt name is reported at its
        // place in the file.
        const slot* s = find(it.key());
        if (!s) {
            throw tuning_error(doc.where(*it) + ": no tuned number is called so (known: " + known_names() + ")");
        }
        if (!it->is_number()) {
            throw tuning_error(doc.where(*it) + ": " + std::string(s->name) + " wants a number");
        }
        if (const std::string fault = fault_of(*s, it->get<double>()); !fault.empty()) {
            throw tuning_error(doc.where(*it) + ": " + fault);
        }
        write(t.values_, *s, it->get<double>());
    }
    // Without this pass a missing key would go unnoticed and leave the struct's initial value in
    // force.
    for (const slot& s : slots) {
        if (!root.contains(std::string(s.name))) {
            throw tuning_error(path + ": " + std::string(s.name) + " is missing");
        }
    }
    // Rules span several values and so have no single position; only the path is put in front of
    // the message.
    try {
        t.check_rules();
    } catch (const tuning_error& e) {
        throw tuning_error(path + ": " + e.what());
    }
    return t;
}

std::vector<tuning_parameter> tuning_table::parameters() const {
    std::vector<tuning_parameter> out;
    for (const slot& s : slots) {
        // The names are views of string literals in the slot table, so they stay valid after this
        // tuning_table is gone.
        out.push_back({s.name, read(values_, s), s.lowest, s.highest, is_whole(s)});
    }
    return out;
}

void tuning_table::set(std::string_view name, std::string_view text) {
    const slot* s = find(name);
    if (!s) {
        throw tuning_error("no tuned number is called " + std::string(name) + " (known: " + known_names() + ")");
    }
    // strtod needs a terminated string, which a string_view doesn't promise.
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const double v = copy.empty() ? 0.0 : std::strtod(copy.c_str(), &end);
    // Text must be used up to its end: 12abc stops at the a and is refused. ERANGE catches numbers
    // too large for a double, such as 1e999; the words inf and nan do parse, and fall to
    // fault_of() below.
    if (copy.empty() || end != copy.c_str() + copy.size() || errno == ERANGE) {
        throw tuning_error(std::string(name) + " takes " + range_text(*s) + " (got \"" + copy + "\")");
    }
    if (const std::string fault = fault_of(*s, v); !fault.empty()) {
        throw tuning_error(fault + " (got " + copy + ")");
    }
    // Reached only after every check, so a refused change leaves the old value in place.
    write(values_, *s, v);
}

void tuning_table::check_rules() const {
    const tuning& t = values_;
    auto need = [](bool holds, const std::string& rule) {
        if (!holds) {
            throw tuning_error("the tuning breaks a rule: " + rule);
        }
    };
    // Each band must hold a score, and the bands follow each other: a level's line is asked
    // for only once the one before it may have been.
    need(t.level1_above < t.level1_below, "level1_above below level1_below");
    // Neighbouring bands may touch but not overlap: level1_below and level2_above may both be 20,
    // while a band whose own two ends are both 20 is refused.
    need(t.level1_below <= t.level2_above, "level1_below at most level2_above");
    need(t.level2_above < t.level2_below, "level2_above below level2_below");
    need(t.level2_below <= t.level3_above, "level2_below at most level3_above");
    need(t.level3_above < t.level3_below, "level3_above below level3_below");
    need(t.level3_below <= t.level4_above, "level3_below at most level4_above");
    need(t.level4_above < t.level4_below, "level4_above below level4_below");
    need(t.shortest_wait <= t.longest_wait, "shortest_wait at most longest_wait");
    need(t.lowest_ring <= t.highest_ring, "lowest_ring at most highest_ring");
}

void apply_changes(tuning_table& table, const std::vector<std::string>& changes) {
    for (const std::string& c : changes) {
        // Splits at the first equals sign, so any later one stays in the value text and makes it
        // fail as a number.
        const auto eq = c.find('=');
        if (eq == std::string::npos) {
            throw tuning_error("a change is NAME=VALUE (got \"" + c + "\")");
        }
        table.set(std::string_view(c).substr(0, eq), std::string_view(c).substr(eq + 1));
    }
    // Checked only after the loop so that tied values can move together: raising shortest_wait
    // from 2 to 5 and then longest_wait from 3 to 6 breaks the rule in between but holds at the
    // end. If anything throws, changes already made stay in the table.
    table.check_rules();
}

} // namespace wj
