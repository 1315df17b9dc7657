#pragma once
// The component registry: how scene files name the game's components and fill their public
// fields. The game registers every component kind with its field table; the scene loader uses
// the table to build entities from the files in assets/.

#include "platform/animation.hpp"
#include "platform/math.hpp"
#include "platform/scene_graph.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace wj {

enum class field_type : std::uint8_t {
    number,  // float
    integer, // 32-bit signed
    boolean,
    text,      // std::string
    colour,    // [r, g, b, a]
    vec2,      // [x, y]
    vec3,      // [x, y, z]
    points,    // [[x, y], ...]
    blueprint, // a template's name
    entity,    // an entity's name in the same scene or template
    rules,     // animator rules: [[parameter, value, art], ...]
    texts,     // ["...", ...]
};

using field_value = std::variant<float, std::int32_t, bool, std::string, colour, vec2, vec3, std::vector<vec2>,
                                 blueprint, entity_ref, std::vector<animator::rule>, std::vector<std::string>>;

struct field_desc {
    std::string name;
    field_type type;
    std::function<void(component&, field_value&&)> assign;
};

struct component_desc {
    std::string name;
    std::function<std::unique_ptr<component>()> make;
    std::vector<field_desc> fields;

    const field_desc* find_field(const std::string& field) const {
        for (const auto& f : fields) {
            if (f.name == field) {
                return &f;
            }
        }
        return nullptr;
    }
};

template <class F> constexpr field_type field_type_of() {
    if constexpr (std::is_same_v<F, float>) {
        return field_type::number;
    } else if constexpr (std::is_same_v<F, std::int32_t>) {
        return field_type::integer;
    } else if constexpr (std::is_same_v<F, bool>) {
        return field_type::boolean;
    } else if constexpr (std::is_same_v<F, std::string>) {
        return field_type::text;
    } else if constexpr (std::is_same_v<F, colour>) {
        return field_type::colour;
    } else if constexpr (std::is_same_v<F, vec2>) {
        return field_type::vec2;
    } else if constexpr (std::is_same_v<F, vec3>) {
        return field_type::vec3;
    } else if constexpr (std::is_same_v<F, std::vector<vec2>>) {
        return field_type::points;
    } else if constexpr (std::is_same_v<F, blueprint>) {
        return field_type::blueprint;
    } else if constexpr (std::is_same_v<F, entity_ref>) {
        return field_type::entity;
    } else if constexpr (std::is_same_v<F, std::vector<animator::rule>>) {
        return field_type::rules;
    } else {
        static_assert(std::is_same_v<F, std::vector<std::string>>, "no scene-file form for this field type");
        return field_type::texts;
    }
}

class component_registry {
public:
    /// Fluent field table of one kind: `reg.add<cm>("cm").field("x", &cm::x);`
    template <class T> class entry {
    public:
        explicit entry(component_desc& desc) : desc_(desc) {}
        template <class F, class Owner> entry& field(std::string name, F Owner::*member) {
            static_assert(std::is_base_of_v<Owner, T>);
            desc_.fields.push_back({std::move(name), field_type_of<F>(), [member](component& c, field_value&& v) {
                                        static_cast<T&>(c).*member = std::get<F>(std::move(v));
                                    }});
            return *this;
        }

        /// A template field. One that a scene sets to null keeps the field's name, so the fault
        /// raised when the component needs it says which template the scene lacks.
        template <class Owner> entry& template_field(std::string name, blueprint Owner::*member) {
            static_assert(std::is_base_of_v<Owner, T>);
            return custom(name, field_type::blueprint, [name, member](T& c, field_value&& v) {
                blueprint b = std::get<blueprint>(std::move(v));
                if (b.empty()) {
                    b.name = name;
                }
                c.*member = std::move(b);
            });
        }

        /// A field whose scene-file form needs converting (names of enum values, say).
        entry& custom(std::string name, field_type type, std::function<void(T&, field_value&&)> assign) {
            desc_.fields.push_back({std::move(name), type, [assign = std::move(assign)](component& c, field_value&& v) {
                                        assign(static_cast<T&>(c), std::move(v));
                                    }});
            return *this;
        }

    private:
        component_desc& desc_;
    };

    template <class T> entry<T> add(std::string name) {
        static_assert(std::is_base_of_v<component, T>);
        auto& desc = kinds_.emplace_back();
        desc.name = std::move(name);
        desc.make = []() -> std::unique_ptr<component> {
            auto made = std::make_unique<T>();
            static_cast<component&>(*made).hooks_ = detail::frame_hooks_of<T>();
            static_cast<component&>(*made).frame_kind_ = detail::frame_kind_of<T>();
            return made;
        };
        return entry<T>(desc);
    }

    const component_desc* find(const std::string& name) const {
        for (const auto& k : kinds_) {
            if (k.name == name) {
                return &k;
            }
        }
        return nullptr;
    }
    const std::deque<component_desc>& kinds() const { return kinds_; }

private:
    std::deque<component_desc> kinds_; // stable addresses while entries are filled
};

/// Filled by the game: every component kind that scene files may name.
void register_game_components(component_registry& registry);

} // namespace wj
