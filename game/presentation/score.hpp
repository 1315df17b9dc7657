#pragma once
// The run's score while a run goes on.

#include "platform/display.hpp"
#include "platform/scene_graph.hpp"

namespace wj {

class score : public component {
public:
    void on_first_frame() override;
    void on_frame() override;

private:
    text_display* scoretext = nullptr;
};

} // namespace wj
