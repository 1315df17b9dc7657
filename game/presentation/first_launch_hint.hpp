#pragma once
// The first-launch hints: "Tap to leap" on the first run until a ring is scored, and "Follow the
// arrow" the first time an arrowed ring comes into view, until it has come down to the
// character. Each is learnt once and kept in the store under a key of its own, like the sound
// choice, so a later launch shows it no more.

#include "platform/scene_graph.hpp"
#include "presentation/hud_text.hpp"

#include <cstdint>
#include <string>

namespace wj {

class first_launch_hint : public hud_text {
public:
    /// The store key: its bits say which hints are learnt.
    static constexpr const char* key = "hints";
    static constexpr std::int32_t tap_learnt = 1;
    static constexpr std::int32_t arrow_learnt = 2;

    first_launch_hint() : hud_text("first_launch_hint") {}
    std::string tap = "Tap to leap";
    std::string arrow = "Follow the arrow";

    void on_first_frame() override;
    void on_frame() override;

private:
    std::string shown() const override;
    void learn(std::int32_t hint);

    std::int32_t learnt = 0;
    /// The first arrowed ring's arrow, while the hint about it shows.
    entity_ref coming;
};

} // namespace wj
