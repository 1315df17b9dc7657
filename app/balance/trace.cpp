// A run read back from its trace: the rows of the report come from the same trace a player's run
// writes, never from the game's state.

#include "app/balance/report.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace wj {

balance_run read_first_run(std::istream& trace, const std::string& where) {
    balance_run r;
    std::string text;
    std::int64_t line_no = 0;
    bool started = false;
    double start_time = 0.0;
    bool ended = false;
    std::int64_t end_frame = -1;
    bool score_stored = false;
    float speed = 0.0f;
    float speed_before_end = 0.0f;
    double speed_since = 0.0;
    double speed_since_before_end = 0.0;
    double last_time = 0.0;
    auto bad = [&](const std::string& what) {
        return std::runtime_error(where + ": line " + std::to_string(line_no) + ": " + what);
    };
    while (std::getline(trace, text)) {
        ++line_no;
        // Only four events matter here; the others are passed over unparsed.
        const bool wanted = text.find("\"event\":\"state\"") != std::string::npos ||
                            text.find("\"event\":\"scene\"") != std::string::npos ||
                            text.find("\"event\":\"run_end\"") != std::string::npos ||
                            text.find("\"event\":\"store\"") != std::string::npos;
        if (!wanted) {
            continue;
        }
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(text);
        } catch (const nlohmann::json::exception& e) {
            throw bad(std::string("not a trace line: ") + e.what());
        }
        if (!j.is_object() || !j.contains("frame") || !j.contains("time") || !j.contains("event")) {
            throw bad("a trace line wants frame, time and event");
        }
        const std::int64_t frame = j["frame"].get<std::int64_t>();
        const double time = j["time"].get<double>();
        if (ended && frame > end_frame) {
            break;
        }
        last_time = time;
        const std::string event = j["event"].get<std::string>();
        try {
            if (event == "state") {
                const float now = j.at("speed").get<float>();
                if (now != speed) {
                    speed = now;
                    speed_since = time;
                }
                if (!ended) {
                    speed_before_end = speed;
                    speed_since_before_end = speed_since;
                }
                r.coins = j.at("stars").get<int>();
                r.level = j.at("level").get<int>();
                if (!score_stored) {
                    r.score = j.at("Score").get<int>();
                }
            } else if (event == "scene") {
                if (!started && j.at("name").get<std::string>() == "walljump") {
                    started = true;
                    start_time = time;
                }
            } else if (event == "run_end" && started && !ended) {
                ended = true;
                end_frame = frame;
                r.duration = time - start_time;
                r.cause = j.at("cause").get<std::string>();
                r.by_id = j.at("id").get<std::uint64_t>();
                r.by_name = j.at("name").get<std::string>();
                r.by_tag = j.at("tag").get<std::string>();
                r.x = j.at("x").get<float>();
                r.y = j.at("y").get<float>();
            } else if (event == "store" && ended && !score_stored && j.at("key").get<std::string>() == "last") {
                // The score the game records for the run, taken when it ended.
                r.score = j.at("value").get<int>();
                score_stored = true;
            }
        } catch (const nlohmann::json::exception& e) {
            throw bad("a \"" + event + "\" line is missing a field: " + e.what());
        }
    }
    if (!started) {
        throw std::runtime_error(where + ": the play scene never started (no press on PLAY?)");
    }
    if (!ended) {
        // Still playing when the time ran out.
        r.cause = "time_up";
        r.duration = last_time - start_time;
        r.end_speed = speed;
        r.seconds_at_end_speed = last_time - speed_since;
        return r;
    }
    // The end stops the course in its own frame; the speed it ended at is the one before.
    r.end_speed = speed_before_end;
    r.seconds_at_end_speed = start_time + r.duration - speed_since_before_end;
    return r;
}

} // namespace wj
