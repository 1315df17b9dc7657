// platform/animation.hpp: the animator's parameters and the art its rules choose.

#include "game/platform/animation.hpp"

#include <string>
#include <string_view>

namespace wj {

// Values sit in a flat list searched from the front. A known name is overwritten in place and a
// new one appended, so setting a name twice leaves one entry.
void animator::set_int(std::string_view name, int value) {
    for (auto& [k, v] : values_) {
        if (k == name) {
            v = value;
            return;
        }
    }
    values_.emplace_back(std::string(name), value);
}

int animator::get_int(std::string_view name) const {
    for (const auto& [k, v] : values_) {
        if (k == name) {
            return v;
        }
    }
    return 0;
}

// With several matching rules the last one wins.
std::string_view animator::chosen_art() const {
    std::string_view art;
    for (const auto& r : rules) {
        if (get_int(r.parameter) == r.value) {
            art = r.art;
        }
    }
    return art;
}

} // namespace wj
