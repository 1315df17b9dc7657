#pragma once
// Every entity of a ring carries this: the ring part that scores when the character passes
// through it, and the border whose touch ends the run. It also holds the death sequence that
// ends a run, whichever way the run was lost.

#include "platform/display.hpp"
#include "platform/frame_loop.hpp"
#include "platform/physics.hpp"
#include "platform/run_end.hpp"
#include "platform/scene_graph.hpp"

#include <cstdint>

namespace wj {

class RingsBehavior : public component {
public:
    /// Left in the scene's hands; the ring never reads it.
    entity_ref AdsObject;
    /// Spawned by the death sequence.
    blueprint retrybutton{"retrybutton"};
    /// The praise message shown when the ring scores.
    blueprint message{"message"};
    /// One crumb of the character's burst at the end of a run.
    blueprint playercrumb{"playercrumb"};

    void on_first_frame() override;
    void on_frame() override;
    void on_trigger_begin(collider& other) override;

    /// Decides, once and 0.4 s after the first frame, whether this ring is arrowed.
    routine detectarrow();
    /// Fades and grows the scored ring part away together with its border, then removes both.
    routine doafadeandgrow();
    /// Takes the deadly colliders off the scored ring's border.
    routine destroycollider();
    /// Ends the run: stops the course, stores the scores, shows retry, bursts the character.
    routine deathanimation();
    /// Asks the scene's end-of-run advert controller for an interstitial.
    void showAds();

private:
    void plain_score();
    void arrowed_score();
    void end_the_run(entity& character, run_end_cause cause);
    void finish_run(run_end_cause cause);

    sprite* thissprite = nullptr;
    bool stopadding = false;
    bool arrowdetected = false;
    bool done = false;
    float randomsizeoftherings = 0.0f;
    std::int32_t randommessage = 0;
};

} // namespace wj
