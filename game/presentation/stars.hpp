#pragma once
// The number of coins collected in the run while a run goes on.

#include "platform/display.hpp"
#include "platform/scene_graph.hpp"

namespace wj {

class stars : public component {
public:
    void on_first_frame() override;
    void on_frame() override;

private:
    text_display* scoretext = nullptr;
};

} // namespace wj
