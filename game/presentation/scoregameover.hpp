#pragma once
// The score of the run that has just ended, once it is over.

#include "platform/display.hpp"
#include "platform/scene_graph.hpp"

namespace wj {

class scoregameover : public component {
public:
    void on_first_frame() override;
    void on_frame() override;

private:
    text_display* scoretext = nullptr;
};

} // namespace wj
