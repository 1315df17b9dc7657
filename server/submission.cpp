/*
 * Turns the body of a submission into a typed value, or into a refusal that carries an HTTP status
 * and a reason. The checks run in a fixed order: size, JSON shape, field names, then each field's
 * type and range, and last the run text through parse_run_file. The first failure returns at once,
 * so a refusal names one problem even when the body has several.
 */
#include "server/submission.hpp"

#include <nlohmann/json.hpp>

namespace wj::board {

std::variant<submission, refusal> read_submission(std::string_view body) {
    auto refuse = [](std::string why) { return refusal{400, std::move(why)}; };
    if (body.size() > body_limit) {
        return refusal{413, "the body is over 1 MiB"};
    }
    // With exceptions switched off, malformed JSON comes back as a discarded value, which the next
    // test refuses.
    const nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        return refuse("the body is not a JSON object");
    }
    for (const auto& [key, field] : value.items()) {
        if (key != "name" && key != "score" && key != "run" && key != "daily") {
            return refuse("unknown field (wants name, score, run and optionally daily)");
        }
        (void)field;
    }
    submission s;
    const auto name = value.find("name");
    if (name == value.end() || !name->is_string()) {
        return refuse("name is missing or not a string");
    }
    s.name = name->get<std::string>();
    if (!valid_player_name(s.name)) {
        return refuse("a name is 1 to 16 letters, digits, spaces, '-' or '_', not starting or ending with a space");
    }
    const auto score = value.find("score");
    if (score == value.end() || !score->is_number_integer()) {
        return refuse("score is missing or not a whole number");
    }
    // A number parsed as unsigned is compared as unsigned, because 2^63 and above would turn
    // negative if read as signed. 2097152 passes and 2097153 is refused.
    if (score->is_number_unsigned() ? score->get<std::uint64_t>() > static_cast<std::uint64_t>(highest_score)
                                    : score->get<std::int64_t>() < 0 || score->get<std::int64_t>() > highest_score) {
        return refuse("score is from 0 to " + std::to_string(highest_score));
    }
    s.score = score->get<std::int64_t>();
    if (const auto daily = value.find("daily"); daily != value.end()) {
        if (!daily->is_boolean()) {
            return refuse("daily is true or false");
        }
        s.daily = daily->get<bool>();
    }
    const auto run = value.find("run");
    if (run == value.end() || !run->is_string()) {
        return refuse("run is missing or not a string");
    }
    try {
        s.run = parse_run_file("run", run->get_ref<const std::string&>());
    } catch (const run_file_error& e) {
        return refuse(e.what());
    }
    // The body's name replaces any name the run text carried, so the two cannot disagree.
    s.run.name = s.name;
    return s;
}

} // namespace wj::board
