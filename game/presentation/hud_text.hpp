#pragma once
// What the texts of the head-up display share: each finds its text display on its first frame
// and then, every frame, shows what its own rule says. A text whose entity has no text display
// logs that once and stands idle.

#include "platform/display.hpp"
#include "platform/scene_graph.hpp"
#include "presentation/own_part.hpp"

#include <string>

namespace wj {

class hud_text : public component {
public:
    void on_first_frame() override { scoretext = own_part<text_display>(*this, name_, "text display"); }
    void on_frame() override {
        if (scoretext != nullptr) {
            scoretext->set_text(shown());
        }
    }

protected:
    /// `name` is the component's name in scene files, for the log line.
    explicit hud_text(const char* name) : name_(name) {}
    /// The text to show now.
    virtual std::string shown() const = 0;

private:
    const char* name_;
    text_display* scoretext = nullptr;
};

} // namespace wj
