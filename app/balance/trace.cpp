// A run read back from its trace: the rows of the report come from the same trace a player's run
// writes, never from the game's state.

#include "app/balance/report.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace wj {

namespace {

// The time a run spends at its levels and speeds, and the height the course scrolls meanwhile,
// built from the run-state lines as they change.
struct time_split {
    double from = 0.0;
    float speed = 0.0f;
    int level = 0;

    void close(balance_run& r, double to) {
        const double span = std::max(0.0, to - from);
        r.level_seconds[static_cast<std::size_t>(std::clamp(level, 0, 4))] += span;
        auto it = std::find_if(r.speed_seconds.begin(), r.speed_seconds.end(),
                               [&](const auto& p) { return p.first == speed; });
        if (it == r.speed_seconds.end()) {
            r.speed_seconds.emplace_back(speed, span);
        } else {
            it->second += span;
        }
        r.height += static_cast<double>(speed) * span;
        from = to;
    }
};

} // namespace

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
    int level = 0;
    float speed_before_end = 0.0f;
    double speed_since = 0.0;
    double speed_since_before_end = 0.0;
    double last_time = 0.0;
    double last_leap = 0.0;
    time_split split;
    // Ring numbers: each ring pair's back part starts one; its other entities, and an arrow
    // placed beside it, share that number.
    std::map<std::uint64_t, int> ring_of;
    std::map<int, bool> has_arrow;
    int rings = 0;
    auto bad = [&](const std::string& what) {
        return std::runtime_error(where + ": line " + std::to_string(line_no) + ": " + what);
    };
    while (std::getline(trace, text)) {
        ++line_no;
        // Only these events matter here; the others are passed over unparsed.
        const bool wanted = text.find("\"event\":\"state\"") != std::string::npos ||
                            text.find("\"event\":\"scene\"") != std::string::npos ||
                            text.find("\"event\":\"run_end\"") != std::string::npos ||
                            text.find("\"event\":\"store\"") != std::string::npos ||
                            (started && (text.find("\"event\":\"press\"") != std::string::npos ||
                                         text.find("\"event\":\"spawn\"") != std::string::npos ||
                                         text.find("\"event\":\"destroy\"") != std::string::npos));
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
                    // The level in force when the run ended: a line placed in the end frame
                    // raises it after the end, for a run that never played at it.
                    level = j.at("level").get<int>();
                    if (started && (speed != split.speed || level != split.level)) {
                        split.close(r, time);
                        split.speed = speed;
                        split.level = level;
                    }
                }
                r.coins = j.at("stars").get<int>();
                if (!score_stored) {
                    r.score = j.at("Score").get<int>();
                }
            } else if (event == "scene") {
                if (!started && j.at("name").get<std::string>() == "walljump") {
                    started = true;
                    start_time = time;
                    last_leap = time;
                    split = {time, speed, 0};
                    level = 0;
                }
            } else if (event == "press" && !ended) {
                const auto& name = j.at("name");
                if (name.is_string() && name.get<std::string>() == "Player") {
                    last_leap = time;
                }
            } else if (event == "spawn" && !ended) {
                const std::string tmpl = j.at("template").get<std::string>();
                if (tmpl.rfind("ringpair", 0) == 0) {
                    if (j.at("tag").get<std::string>() == "ringsborder" && tmpl.find("_back") != std::string::npos) {
                        ++rings;
                    }
                    ring_of[j.at("id").get<std::uint64_t>()] = rings;
                } else if (tmpl == "arrow") {
                    has_arrow[rings] = true;
                }
            } else if (event == "destroy" && !ended) {
                // A ring part gone before the end was scored: a missed one ends the run instead.
                if (j.at("tag").get<std::string>() == "rings") {
                    ++r.rings_passed;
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
                if (auto it = ring_of.find(r.by_id); it != ring_of.end()) {
                    r.ring_index = it->second;
                    r.arrowed = has_arrow.count(it->second) != 0;
                }
                r.since_leap = time - last_leap;
                r.level = level;
                split.close(r, time);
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
        r.level = level;
        r.since_leap = last_time - last_leap;
        split.close(r, last_time);
        return r;
    }
    // The end stops the course in its own frame; the speed it ended at is the one before.
    r.end_speed = speed_before_end;
    r.seconds_at_end_speed = start_time + r.duration - speed_since_before_end;
    return r;
}

} // namespace wj
