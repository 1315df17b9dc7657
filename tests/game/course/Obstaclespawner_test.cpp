// The spawn chain: what each cycle places by level, score and its next wait, the new-level
// request, the pauses while a run is over, and a cycle that meets an unset template.

#include "engine/core/random_source.hpp"
#include "game/course/Obstaclespawner.hpp"
#include "game/course/register.hpp"
#include "game/run/Global.hpp"
#include "tests/support/paths.hpp"
#include "tests/support/test_world.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace wj {
namespace {

// At 60 frames a second a wait longer than 1.2 s lasts at least 73 frames, one of 1.2 s or less
// at most 72: the gap between two placements tells which side of the coin bound the earlier
// cycle's wait fell.
constexpr float dt = 1.0f / 60.0f;
constexpr std::int64_t coin_wait_frames = 72;

constexpr vec3 spawner_angles{10.0f, 20.0f, 30.0f};

struct placement {
    std::string what; // the template's tag
    vec3 at;
    vec3 angles;
};

struct cycle {
    std::int64_t frame = 0;
    int arrow_or_no = 0; // as the cycle's own placement read it
    bool spawn_after = false;
    std::vector<placement> placed;
};

// One bare entity per template, tagged with the template's name, that stays where it was put.
const char* const template_names[] = {"line", "arrow", "top1", "back1", "top2", "back2", "coin"};

class spawner_world {
public:
    explicit spawner_world(std::uint64_t seed) : tw_(register_course_components) {
        engine_random().reseed(seed);
        for (const char* name : template_names) {
            tw_.add_template(std::string(R"({"template": ")") + name + R"(", "entities": [{"name": ")" + name +
                             R"(", "tag": ")" + name + R"("}]})");
        }
    }

    /// A spawner with every template set, created as the scene's load would create it.
    Obstaclespawner& make_spawner() {
        entity& e = tw_.w().create_entity("spawner");
        e.set_local_angles(spawner_angles);
        auto& s = e.add<Obstaclespawner>();
        s.newlevelline = tw_.template_named("line");
        s.arrow = tw_.template_named("arrow");
        s.Ringstop = tw_.template_named("top1");
        s.Ringsback = tw_.template_named("back1");
        s.Ringstop2 = tw_.template_named("top2");
        s.Ringsback2 = tw_.template_named("back2");
        s.star = tw_.template_named("coin");
        spawner_ = &s;
        seen_ = tw_.w().entity_count();
        return s;
    }

    /// Loads a scene that holds a spawner, as a run's start does.
    void load_scene(const std::string& text) {
        tw_.add_scene(text);
        tw_.load("walljump");
        spawner_ = find_first_active<Obstaclespawner>();
        seen_ = tw_.w().entity_count();
    }

    /// Steps frame by frame and gathers what each frame placed into cycles.
    std::vector<cycle> run(double seconds) {
        std::vector<cycle> out;
        const int frames = static_cast<int>(seconds / dt);
        for (int i = 0; i < frames; ++i) {
            tw_.step(1, dt);
            EXPECT_EQ(tw_.w().routine_count(), 1u) << "exactly one cycle waits at any time";
            const auto& all = tw_.w().entities();
            if (all.size() == seen_) {
                continue;
            }
            cycle c;
            c.frame = tw_.w().frame_number();
            c.arrow_or_no = spawner_ != nullptr ? spawner_->ArrowOrNo : 0;
            c.spawn_after = Global::spawn;
            for (; seen_ < all.size(); ++seen_) {
                const entity& e = *all[seen_];
                c.placed.push_back({e.tag(), e.position(), e.angles()});
            }
            out.push_back(std::move(c));
        }
        return out;
    }

    testing::test_world& tw() { return tw_; }

private:
    testing::test_world tw_;
    Obstaclespawner* spawner_ = nullptr;
    std::size_t seen_ = 0;
};

class Spawner : public ::testing::Test {};

// The coin patterns 1 to 5 as (x, height above the ring).
struct coin_spot {
    float x;
    float above;
};
const std::vector<std::vector<coin_spot>> coin_patterns = {
    {{-4.4f, 4}, {-4.4f, 5}, {-4.4f, 6}, {-4.4f, 7}},
    {{4.4f, 4}, {4.4f, 5}, {4.4f, 6}, {4.4f, 7}},
    {{-0.6f, 4}, {0.6f, 4}, {-0.6f, 5}, {0.6f, 5}, {-0.6f, 6}, {0.6f, 6}},
    {{-4.4f, 4}, {-4.4f, 5}, {-4.4f, 6}},
    {{4.4f, 4}, {4.4f, 5}, {4.4f, 6}, {4.4f, 7}, {4.4f, 8}},
};

/// The pattern number the coins form above a ring at `base_y`, or 0 when they form none.
int pattern_of(const std::vector<placement>& coins, float base_y) {
    for (std::size_t p = 0; p < coin_patterns.size(); ++p) {
        const auto& spots = coin_patterns[p];
        bool same = spots.size() == coins.size();
        for (std::size_t i = 0; same && i < spots.size(); ++i) {
            same = coins[i].at == vec3{spots[i].x, base_y + spots[i].above, 0.0f} && coins[i].angles == spawner_angles;
        }
        if (same) {
            return static_cast<int>(p) + 1;
        }
    }
    return 0;
}

struct cycle_parts {
    std::vector<placement> lines, coins, ring, arrows;
};

/// Splits a cycle's placements in their order (line, coins, ring back and top, arrow); fails the
/// test on any other order.
cycle_parts parts_of(const cycle& c) {
    cycle_parts p;
    std::size_t i = 0;
    const auto& v = c.placed;
    for (; i < v.size() && v[i].what == "line"; ++i) {
        p.lines.push_back(v[i]);
    }
    for (; i < v.size() && v[i].what == "coin"; ++i) {
        p.coins.push_back(v[i]);
    }
    for (; i < v.size() && v[i].what.rfind("back", 0) == 0 && i + 1 < v.size(); i += 2) {
        p.ring.push_back(v[i]);
        p.ring.push_back(v[i + 1]);
    }
    for (; i < v.size() && v[i].what == "arrow"; ++i) {
        p.arrows.push_back(v[i]);
    }
    EXPECT_EQ(i, v.size()) << "placed out of order at frame " << c.frame;
    return p;
}

TEST_F(Spawner, PlacesRingsCoinsAndArrowsByLevelAndScore) {
    struct row {
        int level;
        int score;
        bool arrows; // whether a next cycle's ArrowOrNo of 1 brings an arrow
    };
    const row rows[] = {
        {0, 300, false}, {1, 300, false}, {2, 20, false}, {2, 21, true}, {3, 21, true}, {4, 300, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE("level " + std::to_string(r.level) + ", score " + std::to_string(r.score));
        spawner_world sw(static_cast<std::uint64_t>(r.level * 100 + r.score));
        Global::level = r.level;
        Global::Score = r.score;
        sw.make_spawner();
        const auto cycles = sw.run(90.0);
        ASSERT_GT(cycles.size(), 50u);

        std::array<int, 6> patterns{};
        int pair1 = 0, pair2 = 0, bare = 0, arrows1 = 0, arrows2 = 0;
        // The last cycle's next wait is cut off by the end of the run.
        for (std::size_t k = 0; k + 1 < cycles.size(); ++k) {
            const cycle& c = cycles[k];
            SCOPED_TRACE("frame " + std::to_string(c.frame));
            const cycle_parts p = parts_of(c);
            ASSERT_EQ(p.ring.size(), 2u) << "one ring pair a cycle";
            const placement& back = p.ring[0];
            const placement& top = p.ring[1];
            const bool first_pair = back.what == "back1";
            EXPECT_EQ(top.what, first_pair ? "top1" : "top2");
            EXPECT_EQ(back.at, top.at);
            EXPECT_GE(back.at.x, -1.4f);
            EXPECT_LE(back.at.x, 1.4f);
            EXPECT_GE(back.at.y, 12.0f);
            EXPECT_LE(back.at.y, 15.0f);
            EXPECT_EQ(back.at.z, 0.0f);
            EXPECT_EQ(back.angles, spawner_angles);
            EXPECT_EQ(top.angles, spawner_angles);
            (first_pair ? pair1 : pair2)++;

            EXPECT_TRUE(p.lines.empty()) << "no line without a request";
            const bool long_wait = cycles[k + 1].frame - c.frame > coin_wait_frames;
            EXPECT_EQ(!p.coins.empty(), long_wait) << "coins only before a wait longer than 1.2 s";
            if (p.coins.empty()) {
                ++bare;
            } else {
                const int pattern = pattern_of(p.coins, back.at.y);
                EXPECT_NE(pattern, 0) << "coins in no pattern";
                patterns[static_cast<std::size_t>(pattern)]++;
            }

            const bool arrow_due = r.arrows && c.arrow_or_no == 1;
            ASSERT_EQ(p.arrows.size(), arrow_due ? 1u : 0u);
            if (arrow_due) {
                const placement& a = p.arrows[0];
                EXPECT_EQ(a.at, (vec3{back.at.x - 0.26f, back.at.y, 0.0f}));
                const vec3 turned{spawner_angles.x, spawner_angles.y, -150.0f};
                EXPECT_EQ(a.angles, first_pair ? turned : spawner_angles);
                (first_pair ? arrows1 : arrows2)++;
            }
        }
        EXPECT_GT(pair1, 0);
        EXPECT_GT(pair2, 0);
        EXPECT_GT(bare, 0);
        for (int p = 1; p <= 5; ++p) {
            EXPECT_GT(patterns[static_cast<std::size_t>(p)], 0) << "pattern " << p << " never came";
        }
        if (r.arrows) {
            EXPECT_GT(arrows1, 0);
            EXPECT_GT(arrows2, 0);
        }
    }
}

TEST_F(Spawner, ServesANewLevelRequestWithTheFirstCycleThatPlacesCoins) {
    int served_late = 0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        spawner_world sw(seed);
        sw.make_spawner();
        Global::spawn = true;
        const auto cycles = sw.run(20.0);
        bool served = false;
        for (std::size_t k = 0; k < cycles.size(); ++k) {
            const cycle_parts p = parts_of(cycles[k]);
            ASSERT_EQ(p.ring.size(), 2u);
            if (served || p.coins.empty()) {
                EXPECT_TRUE(p.lines.empty());
                EXPECT_EQ(cycles[k].spawn_after, !served) << "the request waits for a cycle with coins";
                continue;
            }
            ASSERT_EQ(p.lines.size(), 1u);
            EXPECT_EQ(p.lines[0].at, (vec3{-0.42f, p.ring[0].at.y + 3.0f, 0.0f}));
            EXPECT_EQ(p.lines[0].angles, spawner_angles);
            EXPECT_FALSE(cycles[k].spawn_after);
            served = true;
            served_late += k > 0 ? 1 : 0;
        }
        EXPECT_TRUE(served);
    }
    EXPECT_GT(served_late, 0) << "no seed kept the request waiting";
}

TEST_F(Spawner, PlacesNothingWhileTheRunIsOverOrTheLevelIsOutsideItsBandsButGoesOn) {
    struct row {
        bool gameover;
        int level;
    };
    for (const row r : {row{true, 0}, row{true, 3}, row{false, 5}, row{false, -1}}) {
        SCOPED_TRACE("gameover " + std::to_string(r.gameover) + ", level " + std::to_string(r.level));
        spawner_world sw(7);
        Global::gameover = r.gameover;
        Global::level = r.level;
        Global::Score = 100;
        sw.make_spawner();
        EXPECT_TRUE(sw.run(20.0).empty());
        // The chain kept waiting and drawing all along: the next cycle places again.
        Global::gameover = false;
        Global::level = 2;
        const auto later = sw.run(1.5 + 2 * dt);
        ASSERT_FALSE(later.empty());
        EXPECT_EQ(parts_of(later[0]).ring.size(), 2u);
    }
}

TEST_F(Spawner, AnUnsetTemplateEndsOnlyTheCycleThatNeedsIt) {
    spawner_world sw(11);
    // As a scene that leaves the coin template unset hands the spawner over.
    sw.load_scene(R"({"scene": "walljump", "entities": [
        {"name": "spawner", "rotation": [10, 20, 30], "components": [
            {"type": "Obstaclespawner", "newlevelline": "line", "arrow": "arrow", "Ringstop": "top1",
             "Ringsback": "back1", "Ringstop2": "top2", "Ringsback2": "back2", "star": null}]}]})");
    const auto placed = sw.run(40.0);

    // Each cycle either placed its ring or stopped at its coins; the gap to the next cycle,
    // either kind, says which it should have been.
    struct outcome {
        std::int64_t frame;
        bool fault;
    };
    std::vector<outcome> outcomes;
    std::size_t p = 0;
    for (const auto& line : sw.tw().trace_events("log")) {
        const auto j = nlohmann::json::parse(line);
        ASSERT_EQ(j["text"], "fault in a routine: template \"star\" is not set in the scene");
        const std::int64_t frame = j["frame"];
        for (; p < placed.size() && placed[p].frame < frame; ++p) {
            outcomes.push_back({placed[p].frame, false});
        }
        outcomes.push_back({frame, true});
    }
    for (; p < placed.size(); ++p) {
        outcomes.push_back({placed[p].frame, false});
    }
    int faults = 0;
    for (std::size_t k = 0; k + 1 < outcomes.size(); ++k) {
        const bool long_wait = outcomes[k + 1].frame - outcomes[k].frame > coin_wait_frames;
        EXPECT_EQ(outcomes[k].fault, long_wait) << "frame " << outcomes[k].frame;
        faults += outcomes[k].fault ? 1 : 0;
    }
    EXPECT_GT(faults, 0);
    ASSERT_FALSE(placed.empty());
    EXPECT_GT(placed.back().frame, outcomes.front().frame) << "rings keep coming after a fault";
    for (const auto& c : placed) {
        EXPECT_EQ(parts_of(c).ring.size(), 2u);
    }
}

// A run's end sweeps the course away by its tags, so every root entity of every template the
// shipped spawner places (the new-level line aside, which scrolls out of sight) carries one.
TEST_F(Spawner, EveryShippedCourseTemplateIsSweptByTheCourseTags) {
    const auto read = [](const std::string& path) {
        std::ifstream in(path);
        EXPECT_TRUE(in) << path;
        return nlohmann::json::parse(in);
    };
    const std::string assets = testing::assets_dir();
    int swept = 0;
    const nlohmann::json scene = read(assets + "/scenes/walljump.json");
    for (const auto& e : scene["entities"]) {
        for (const auto& c : e.value("components", nlohmann::json::array())) {
            if (c["type"] != "Obstaclespawner") {
                continue;
            }
            for (const auto& [field, name] : c.items()) {
                if (field == "type" || field == "newlevelline" || !name.is_string()) {
                    continue;
                }
                const nlohmann::json placed = read(assets + "/templates/" + name.get<std::string>() + ".json");
                for (const auto& part : placed["entities"]) {
                    if (part.contains("parent")) {
                        continue; // goes with its root
                    }
                    const std::string tag = part.value("tag", "");
                    EXPECT_TRUE(std::any_of(std::begin(course_tags), std::end(course_tags),
                                            [&](const char* t) { return tag == t; }))
                        << field << " places " << part["name"] << " tagged \"" << tag << "\"";
                    ++swept;
                }
            }
        }
    }
    EXPECT_GE(swept, 6);
}

} // namespace
} // namespace wj
