#pragma once
// The best score, in the menu and once a run is over.

#include "platform/display.hpp"
#include "platform/scene_graph.hpp"

namespace wj {

class HighScore : public component {
public:
    void on_first_frame() override;
    void on_frame() override;

private:
    text_display* scoretext = nullptr;
};

} // namespace wj
