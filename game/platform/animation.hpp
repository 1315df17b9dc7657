#pragma once
// Animation: named parameters on an entity's animator; the scene's rules map their values to
// what the entity's sprite shows.

#include "platform/scene_graph.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace wj {

class animator : public component {
public:
    /// While `parameter` holds `value`, the sprite shows `art`.
    struct rule {
        std::string parameter;
        int value = 0;
        std::string art;
    };

    bool has_frame_hooks() const override { return false; }

    void set_bool(std::string_view name, bool value) { set_int(name, value ? 1 : 0); }
    void set_int(std::string_view name, int value);
    bool get_bool(std::string_view name) const { return get_int(name) != 0; }
    int get_int(std::string_view name) const;

    /// The art the rules choose now, or empty when none matches.
    std::string_view chosen_art() const;

    std::vector<rule> rules;

private:
    std::vector<std::pair<std::string, int>> values_;
};

} // namespace wj
