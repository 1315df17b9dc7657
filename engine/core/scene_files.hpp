#pragma once
// Scene and template files: JSON under assets/, read once at start-up, checked against the
// component registry, refused with the file, the line and column, the place in the tree (a JSON
// pointer) and what is wrong.

#include "game/platform/components.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace wj {

class json_document;

class scene_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct component_setup {
    const component_desc* kind = nullptr;
    struct value {
        const field_desc* field;
        field_value v;
        std::string entity_name; // for entity fields: resolved when the entity is built
    };
    std::vector<value> values;
};

struct entity_desc {
    std::string name;
    std::string tag;
    bool active = true;
    vec3 position{};
    vec3 angles{};
    vec3 scale{1.0f, 1.0f, 1.0f};
    int parent = -1; // index in the same list
    /// Drawn over the play and never part of the course (a hint, a mark): its id comes from a
    /// range of its own, so adding one to a scene renumbers none of the entities a trace names.
    bool overlay = false;
    std::vector<component_setup> components;
};

struct scene_desc {
    std::string name;
    std::string path;
    std::vector<entity_desc> entities;
};

class scene_library {
public:
    /// Reads every scene under DIR/scenes, every template under DIR/templates and the build
    /// order DIR/scenes/build.json. Throws scene_error.
    static std::shared_ptr<scene_library> load(const std::string& dir, const component_registry& registry);
    /// For a start that shows one scene before any other: reads the build order and only the
    /// scene FIRST (the first in build order when empty), from DIR/scenes/FIRST.json, when it
    /// stands alone (names no template); the rest is read by read_rest(), or at the first
    /// question about a scene or template not read yet. Otherwise, as load(). Throws scene_error.
    static std::shared_ptr<scene_library> load_first(const std::string& dir, const std::string& first,
                                                     const component_registry& registry);
    /// Reads what load_first() left (nothing after load()). Throws scene_error.
    void read_rest();

    /// Adds one file's text (tests); templates must be added before what names them.
    void add_template_text(const std::string& path, const std::string& text, const component_registry& registry);
    void add_scene_text(const std::string& path, const std::string& text, const component_registry& registry);
    void set_build_order(std::vector<std::string> names) { build_ = std::move(names); }

    const scene_desc* scene(const std::string& name) const;
    const std::string* scene_at(int build_index) const;
    /// The template of that name as a component field holds it; empty when there is none.
    blueprint template_named(const std::string& name) const;

private:
    void read_templates(const std::string& dir, const component_registry& registry);
    void read_scenes(const std::string& dir, const component_registry& registry,
                     const std::filesystem::path& read_already);
    void read_what_is_left() const;
    void read_build_order(const std::string& dir, bool check);
    void parse(const std::string& path, const std::string& text, const component_registry& registry, bool is_template);
    void add(const json_document& doc, const component_registry& registry, bool is_template);
    std::map<std::string, scene_desc> scenes_;
    std::map<std::string, scene_desc> templates_;
    std::vector<std::string> build_;
    // What load_first() left to read.
    mutable std::function<void()> rest_;
};

} // namespace wj
