#include "rings/RingsBehavior.hpp"

#include "course/Obstaclespawner.hpp"
#include "platform/kv_store.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/run_end.hpp"
#include "platform/tweens.hpp"
#include "player/cm.hpp"
#include "run/Global.hpp"
#include "run/scroll_down.hpp"
#include "services/EngGameAdsController.hpp"

#include <cmath>
#include <string_view>

namespace wj {

namespace {

constexpr colour green{0.0f, 1.0f, 0.0f, 1.0f};
constexpr colour blue{0.0f, 0.0f, 1.0f, 1.0f};

// Rings stay on the course well below the character before they go: a missed ring must first
// have fallen out of reach and ended the run.
constexpr float despawn_limit = -18.0f;
constexpr float missed_distance = 8.0f;

// The praise message always appears at the same spot on screen.
constexpr vec3 message_spot{0.4f, 2.45f, 0.0f};
constexpr vec3 retry_spot{0.0f, -4.5f, 0.0f};
constexpr int crumbs_per_character = 15;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Where `t` stands in a two-second cycle: exactly fmod(t, 2) for t >= 0 (halving, flooring and
// doubling are exact, and so is the subtraction of two numbers this close), at a fraction of
// its cost; every ring asks each frame.
double two_second_phase(double t) {
    return t >= 0.0 ? t - 2.0 * std::floor(t * 0.5) : std::fmod(t, 2.0);
}

// Ring entities that belong together were spawned at one y and have moved by identical steps
// since, so their heights are equal to the last bit; anything else is another ring.
bool same_height(const entity& a, const entity& b) {
    return a.position().y == b.position().y;
}

} // namespace

void RingsBehavior::on_first_frame() {
    start(detectarrow());
    thissprite = self().get<sprite>();
    randomsizeoftherings = random_float(0.7f, 1.0f);
    // Levels 1 and 3 vary the size of the rings; the ring part named as the top of its pair
    // takes its border along so the two keep matching.
    if (contains(self().name(), "RingsTop") && (Global::level == 1 || Global::level == 3)) {
        tween_scale(self(), randomsizeoftherings, 0.0f);
        for (entity* border : find_with_tag("ringsborder")) {
            if (same_height(*border, self())) {
                tween_scale(*border, randomsizeoftherings, 0.0f);
            }
        }
    }
}

void RingsBehavior::on_frame() {
    // Green at even seconds, blue at odd ones, linear in between.
    const double cycle = two_second_phase(game_time());
    const auto f = static_cast<float>(1.0 - std::abs(cycle - 1.0));
    if (thissprite != nullptr) {
        thissprite->tint = lerp(green, blue, f);
    }

    // A ring that fell out of reach unscored ends the run. Its part and its border cross the
    // line in the same frame; once one of them has ended the run the others leave it ended, so
    // a missed ring shows one retry button and counts as one run towards the advert.
    // Only a ring still in play can end it: the character is looked for only then.
    if (!done && !stopadding) {
        for_each_with_tag("Player", [this](entity& character) {
            if (!done && self().position().y < character.position().y - missed_distance && !Global::gameover) {
                done = true;
                finish_run(run_end_cause::missed_ring);
            }
        });
    }

    scroll_down(self(), despawn_limit);
}

void RingsBehavior::on_trigger_begin(collider& other) {
    // Only the character's box makes contacts that count; its other colliders pass through.
    if (other.kind() != collider_kind::box) {
        return;
    }
    entity& toucher = other.self();
    const std::string& tag = self().tag();

    if (!arrowdetected) {
        if (toucher.tag() != "Player") {
            return;
        }
        if (tag == "ringsborder") {
            end_the_run(toucher, run_end_cause::border_touched);
        } else if (tag == "rings" && !stopadding) {
            plain_score();
        }
        return;
    }

    // An arrowed ring judges the character's box alone, for its 5 and for the run's end alike:
    // the growing border of a ring just scored beside it, or a coin, is no crossing. The way it
    // is crossed comes before whether it has scored already: the wrong way is fatal at any time.
    if (toucher.tag() != "Player") {
        return;
    }
    float sense = 0.0f;
    if (contains(self().name(), "Part1")) {
        sense = 1.0f; // crossed towards the right wall
    } else if (contains(self().name(), "Part2")) {
        sense = -1.0f; // crossed towards the left wall
    } else {
        return;
    }
    if (tag == "ringsborder") {
        end_the_run(toucher, run_end_cause::border_touched);
        return;
    }
    if (tag != "rings") {
        return;
    }
    if (cm::velocityx * sense <= 0.0f) {
        end_the_run(toucher, run_end_cause::wrong_way);
    } else if (!stopadding) {
        arrowed_score();
    }
}

void RingsBehavior::plain_score() {
    stopadding = true;
    start(doafadeandgrow());
    start(destroycollider());
    Global::Score += 1;
    randommessage = random_int(1, 4);
    if (randommessage == 1) {
        spawn(message, message_spot, self().angles());
    }
}

void RingsBehavior::arrowed_score() {
    spawn(message, message_spot, self().angles());
    stopadding = true;
    start(doafadeandgrow());
    start(destroycollider());
    Global::Score += 5;
}

void RingsBehavior::end_the_run(entity& character, run_end_cause cause) {
    if (Global::gameover) {
        return;
    }
    tween_scale(character, 0.0f, 0.3f);
    finish_run(cause);
}

void RingsBehavior::finish_run(run_end_cause cause) {
    // One run has one end: a part and a rim touched in the same step, two rings at once, or a
    // missed ring's part and border crossing the line together end it only the first time, and
    // only that first end is reported. The death sequence sets the run over before its first wait.
    if (Global::gameover) {
        return;
    }
    report_run_end(cause, self());
    start(deathanimation());
}

routine RingsBehavior::detectarrow() {
    co_await wait_realtime(0.4);
    for (entity* arrow : find_with_tag("arrow")) {
        if (same_height(*arrow, self())) {
            arrowdetected = true;
        }
    }
}

routine RingsBehavior::doafadeandgrow() {
    for (auto* outline : self().get_all<polygon_collider>()) {
        outline->set_enabled(false);
    }
    // Held by reference: a border may be gone by the time the wait is over.
    std::vector<entity_ref> borders;
    for (entity* border : find_with_tag("ringsborder")) {
        borders.emplace_back(border);
    }
    for (const entity_ref& border : borders) {
        if (!border || border->dying() || !same_height(*border, self())) {
            continue;
        }
        if (auto* look = border->get<sprite>()) {
            tween_alpha(*look, 0.0f, 0.35f);
        }
        tween_scale(*border, 1.5f, 0.4f);
        if (thissprite != nullptr) {
            tween_alpha(*thissprite, 0.0f, 0.35f);
        }
        tween_scale(self(), 1.5f, 0.4f);
        co_await wait_realtime(0.4);
        destroy(self());
        if (border) {
            destroy(*border);
        }
        // This entity goes at the end of the frame and ends the routine with it: a further
        // border at this height only starts fading here.
    }
}

routine RingsBehavior::destroycollider() {
    co_await wait_realtime(0.1);
    for (entity* border : find_with_tag("ringsborder")) {
        if (same_height(*border, self())) {
            for (auto* box : border->get_all<box_collider>()) {
                destroy(*box);
            }
        }
        // Once per border present, at this height or not, the fade and growth start over from
        // where they are.
        start(doafadeandgrow());
    }
}

routine RingsBehavior::deathanimation() {
    Global::speed = 0.0f;
    Global::gameover = true;
    store_set_int("last", Global::Score);
    if (Global::Score > store_get_int("highscore", 0)) {
        store_set_int("highscore", Global::Score);
    }
    spawn(retrybutton, retry_spot, self().angles());

    co_await wait_realtime(0.0);

    const vec3 angles = self().angles();
    for (entity* character : find_with_tag("Player")) {
        // The destruction waits for the end of the frame, so the position is still there.
        destroy(*character);
        const vec3 at = character->position();
        for (int i = 0; i < crumbs_per_character; ++i) {
            spawn(playercrumb, {at.x, at.y, 0.0f}, angles);
        }
    }
    // This ring is among them; it goes at the end of the frame, after the routine is over.
    for (const char* tag : course_tags) {
        for (entity* e : find_with_tag(tag)) {
            destroy(*e);
        }
    }

    if (Global::PlaySessionCounterBeforeShowingAds >= 1) {
        showAds();
        Global::PlaySessionCounterBeforeShowingAds = 0;
    } else {
        Global::PlaySessionCounterBeforeShowingAds += 1;
    }
}

void RingsBehavior::showAds() {
    if (auto* ads = find_first_active<EngGameAdsController>()) {
        ads->startShowingAds();
    } else {
        // A play scene without its advert controller still ends the run cleanly.
        log_info("no end-of-run advert controller in the scene");
    }
}

} // namespace wj
