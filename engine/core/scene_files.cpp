/*
 * Turns JSON scene and template files into checked descriptions and keeps them by name. The reader
 * walks one document into a scene_desc, and a fault ends the walk with a scene_error that gives
 * its place. Templates go into the library before the scenes, because a template's name in a field
 * is looked up while that field is read. Loading either takes the whole directory at once, or
 * takes one scene and keeps the rest as a stored call, run by read_rest() or by the first lookup
 * that misses.
 */
#include "engine/core/scene_files.hpp"

#include "engine/core/json_file.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

namespace wj {

namespace {

using json = nlohmann::json;

// A whole number of the file that an int holds.
bool fits_int32(const json& j) {
    // Unsigned values are compared on their own: read as a signed 64-bit number,
    // 18446744073709551615 would come out as -1 and pass. The caller has already checked that j is
    // a whole number.
    if (j.is_number_unsigned()) {
        return j.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT32_MAX);
    }
    const auto v = j.get<std::int64_t>();
    return v >= INT32_MIN && v <= INT32_MAX;
}

// Gives the words that follow "got" in fault messages. Signed and unsigned share one wording,
// since that difference lies in how the parser stores a number.
std::string kind_of(const json& j) {
    switch (j.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "a whole number";
    case json::value_t::number_float:
        return "a number";
    case json::value_t::string:
        return "a string";
    case json::value_t::array:
        return "a list";
    case json::value_t::object:
        return "an object";
    default:
        return "something else";
    }
}

/// Reads one file's tree, naming the file and the place of every fault.
class reader {
public:
    // All three are kept by reference and must outlive the reader. The templates must be the
    // library's own map and not a copy, because the blueprints read here point into it.
    reader(const json_document& doc, const component_registry& registry,
           const std::map<std::string, scene_desc>& templates)
        : doc_(doc), registry_(registry), templates_(templates) {}

    // `at` is the value at fault, `where` its JSON pointer: the message gives both its line and
    // its place in the tree.
    [[noreturn]] void fail(const json& at, const std::string& where, const std::string& what) const {
        // The root's JSON pointer has no characters, which would leave a gap in the message, so it
        // is shown as "/".
        throw scene_error(doc_.where(at) + ": at " + (where.empty() ? "/" : where) + ": " + what);
    }

    float number(const json& j, const std::string& where) const {
        if (!j.is_number()) {
            fail(j, where, "wants a number, got " + kind_of(j));
        }
        // A value such as 1e300 is valid JSON but fits no float, so it is refused before it is
        // narrowed.
        if (!is_float_number(j)) {
            fail(j, where, "is beyond the range of a number here");
        }
        return j.get<float>();
    }

    // The length must match exactly. Each element is read with its own place, so a bad second
    // number of "/entities/0/position" is reported at "/entities/0/position/1".
    std::vector<float> numbers(const json& j, const std::string& where, std::size_t count) const {
        if (!j.is_array() || j.size() != count) {
            fail(j, where, "wants a list of " + std::to_string(count) + " numbers, got " + kind_of(j));
        }
        std::vector<float> out;
        for (std::size_t i = 0; i < count; ++i) {
            out.push_back(number(j[i], where + "/" + std::to_string(i)));
        }
        return out;
    }

    vec3 vector3(const json& j, const std::string& where) const {
        auto n = numbers(j, where, 3);
        return {n[0], n[1], n[2]};
    }

    // The field's type decides which JSON form is accepted and which alternative of field_value
    // comes back. An entity reference is the exception: the entity it names may stand later in the
    // file, so the name goes out through entity_name and the returned reference stays empty. Other
    // types leave entity_name untouched.
    field_value value(const field_desc& f, const json& j, const std::string& where, std::string& entity_name) const {
        switch (f.type) {
        case field_type::number:
            return number(j, where);
        case field_type::integer: {
            if (!j.is_number_integer()) {
                fail(j, where, "wants a whole number, got " + kind_of(j));
            }
            if (!fits_int32(j)) {
                fail(j, where, "is out of the 32-bit range");
            }
            return j.get<std::int32_t>();
        }
        case field_type::boolean:
            if (!j.is_boolean()) {
                fail(j, where, "wants true or false, got " + kind_of(j));
            }
            return j.get<bool>();
        case field_type::text:
            if (!j.is_string()) {
                fail(j, where, "wants a string, got " + kind_of(j));
            }
            return j.get<std::string>();
        case field_type::colour: {
            auto n = numbers(j, where, 4);
            // Channels outside the range are refused, not clamped, so a colour written with 255 is
            // a fault.
            for (std::size_t i = 0; i < 4; ++i) {
                if (n[i] < 0.0f || n[i] > 1.0f) {
                    fail(j[i], where + "/" + std::to_string(i), "a colour channel runs from 0 to 1");
                }
            }
            return colour{n[0], n[1], n[2], n[3]};
        }
        case field_type::vec2: {
            auto n = numbers(j, where, 2);
            return vec2{n[0], n[1]};
        }
        case field_type::vec3:
            return vector3(j, where);
        case field_type::points: {
            if (!j.is_array()) {
                fail(j, where, "wants a list of [x, y] points, got " + kind_of(j));
            }
            std::vector<vec2> pts;
            for (std::size_t i = 0; i < j.size(); ++i) {
                auto n = numbers(j[i], where + "/" + std::to_string(i), 2);
                pts.push_back({n[0], n[1]});
            }
            return pts;
        }
        case field_type::blueprint: {
            // Null is a valid choice of no template; a name that isn't found is a fault.
            if (j.is_null()) {
                return blueprint{};
            }
            if (!j.is_string()) {
                fail(j, where, "wants a template's name, got " + kind_of(j));
            }
            const auto name = j.get<std::string>();
            auto it = templates_.find(name);
            if (it == templates_.end()) {
                fail(j, where, "no template named \"" + name + "\"");
            }
            // Keeps the address of the map's node. A std::map doesn't move its nodes when others
            // are added, and add() overwrites an entry in place, so the pointer stays good. While
            // templates are being loaded, the node may hold no more than a name and a path yet.
            return blueprint{name, &it->second};
        }
        case field_type::entity:
            if (j.is_null()) {
                return entity_ref{};
            }
            if (!j.is_string()) {
                fail(j, where, "wants an entity's name, got " + kind_of(j));
            }
            entity_name = j.get<std::string>();
            return entity_ref{};
        case field_type::rules: {
            if (!j.is_array()) {
                fail(j, where, "wants a list of [parameter, value, art] rules, got " + kind_of(j));
            }
            std::vector<animator::rule> rules;
            for (std::size_t i = 0; i < j.size(); ++i) {
                const auto& r = j[i];
                const std::string at = where + "/" + std::to_string(i);
                // The size is tested before the elements, so r[0] to r[2] are touched just when
                // all three exist.
                if (!r.is_array() || r.size() != 3 || !r[0].is_string() ||
                    !(r[1].is_number_integer() || r[1].is_boolean()) || !r[2].is_string()) {
                    fail(r, at, "wants [parameter, value, art]");
                }
                if (r[1].is_number_integer() && !fits_int32(r[1])) {
                    fail(r[1], at + "/1", "is out of the 32-bit range");
                }
                // Rules compare whole numbers, so a boolean is stored as 1 or 0: ["open", true,
                // "door"] becomes {"open", 1, "door"}.
                const int v = r[1].is_boolean() ? (r[1].get<bool>() ? 1 : 0) : r[1].get<int>();
                rules.push_back({r[0].get<std::string>(), v, r[2].get<std::string>()});
            }
            return rules;
        }
        case field_type::texts: {
            if (!j.is_array()) {
                fail(j, where, "wants a list of strings, got " + kind_of(j));
            }
            std::vector<std::string> out;
            for (std::size_t i = 0; i < j.size(); ++i) {
                if (!j[i].is_string()) {
                    fail(j[i], where + "/" + std::to_string(i), "wants a string, got " + kind_of(j[i]));
                }
                out.push_back(j[i].get<std::string>());
            }
            return out;
        }
        }
        fail(j, where, "unknown field type");
    }

    // Finds the kind by "type", then pairs each other key's value with its field_desc. A field the
    // file leaves out adds no entry to the setup.
    component_setup component(const json& j, const std::string& where) const {
        if (!j.is_object()) {
            fail(j, where, "a component is an object, got " + kind_of(j));
        }
        auto type = j.find("type");
        if (type == j.end() || !type->is_string()) {
            // With no "type" there is no value to point at, so the fault is placed on the
            // component as a whole.
            fail(type == j.end() ? j : *type, where, "a component needs \"type\", a kind's name");
        }
        const auto name = type->get<std::string>();
        component_setup setup;
        setup.kind = registry_.find(name);
        if (!setup.kind) {
            fail(*type, where + "/type", "unknown component \"" + name + "\"");
        }
        // Every value is tried on a spare component now, so a value its kind refuses is
        // reported here, with its place, and never when the scene is built.
        std::unique_ptr<wj::component> probe = setup.kind->make();
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (it.key() == "type") {
                continue;
            }
            const std::string at = where + "/" + it.key();
            const field_desc* f = setup.kind->find_field(it.key());
            if (!f) {
                fail(it.value(), at, "unknown field \"" + it.key() + "\" of " + name);
            }
            component_setup::value v{f, {}, {}};
            v.v = value(*f, it.value(), at, v.entity_name);
            // Entity fields are not tried on the probe: their reference is still empty here, and
            // document() checks their names once it has read all entities.
            if (f->type != field_type::entity) {
                try {
                    // assign() is handed a value to move from, so it gets a copy and the original
                    // goes into the setup.
                    field_value copy = v.v;
                    f->assign(*probe, std::move(copy));
                } catch (const std::exception& e) {
                    // Whatever the kind throws for a bad value leaves here as a scene_error with
                    // the field's place.
                    fail(it.value(), at, e.what());
                }
            }
            setup.values.push_back(std::move(v));
        }
        return setup;
    }

    // Works in two passes. The first reads each entity and puts its parent's name aside; the
    // second, with all names known, turns parents into indices and checks the names in entity
    // fields.
    scene_desc document(const json& doc, bool is_template) const {
        if (!doc.is_object()) {
            fail(doc, "", "a scene file is an object, got " + kind_of(doc));
        }
        const char* name_key = is_template ? "template" : "scene";
        scene_desc out;
        out.path = doc_.path();
        // An unknown key is a fault, so a misspelt "entites" is reported and not passed over. The
        // name's key depends on the kind of file: "template" in a scene file is unknown too.
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            if (it.key() != name_key && it.key() != "entities" && it.key() != "comment") {
                fail(it.value(), "/" + it.key(), "unknown key \"" + it.key() + "\"");
            }
        }
        auto name = doc.find(name_key);
        if (name == doc.end() || !name->is_string()) {
            fail(name == doc.end() ? doc : *name, "", std::string("needs \"") + name_key + "\", its name");
        }
        out.name = name->get<std::string>();
        auto ents = doc.find("entities");
        if (ents == doc.end() || !ents->is_array()) {
            fail(ents == doc.end() ? doc : *ents, "/entities", "wants a list of entities");
        }
        if (is_template && ents->empty()) {
            // Spawning it would give nothing to place.
            fail(*ents, "/entities", "a template holds at least one entity");
        }
        // Runs parallel to out.entities: both grow by one per turn, so index i means the same
        // entity in both and in the JSON list.
        std::vector<std::string> parents;
        for (std::size_t i = 0; i < ents->size(); ++i) {
            const json& e = (*ents)[i];
            const std::string where = "/entities/" + std::to_string(i);
            if (!e.is_object()) {
                fail(e, where, "an entity is an object, got " + kind_of(e));
            }
            entity_desc d;
            std::string parent;
            // No key of an entity is required; one left out leaves that member of the entity_desc
            // as constructed.
            for (auto it = e.begin(); it != e.end(); ++it) {
                const std::string at = where + "/" + it.key();
                const std::string& k = it.key();
                const json& v = it.value();
                if (k == "name" || k == "tag" || k == "parent") {
                    // Only "parent" may be null, which is the same as leaving it out.
                    if (!v.is_string() && !(k == "parent" && v.is_null())) {
                        fail(v, at, "wants a string, got " + kind_of(v));
                    }
                    if (k == "name") {
                        d.name = v.get<std::string>();
                    } else if (k == "tag") {
                        d.tag = v.get<std::string>();
                    } else if (v.is_string()) {
                        parent = v.get<std::string>();
                    }
                } else if (k == "active" || k == "overlay") {
                    if (!v.is_boolean()) {
                        fail(v, at, "wants true or false, got " + kind_of(v));
                    }
                    (k == "active" ? d.active : d.overlay) = v.get<bool>();
                } else if (k == "position") {
                    d.position = vector3(v, at);
                } else if (k == "rotation") {
                    d.angles = vector3(v, at);
                } else if (k == "scale") {
                    d.scale = vector3(v, at);
                } else if (k == "components") {
                    if (!v.is_array()) {
                        fail(v, at, "wants a list of components, got " + kind_of(v));
                    }
                    // Pushed in file order, one for each JSON element, so the second pass can use
                    // the same index c in the description and in the JSON.
                    for (std::size_t c = 0; c < v.size(); ++c) {
                        d.components.push_back(component(v[c], at + "/" + std::to_string(c)));
                    }
                } else if (k != "comment") {
                    fail(v, at, "unknown key \"" + k + "\" of an entity");
                }
            }
            parents.push_back(parent);
            out.entities.push_back(std::move(d));
        }
        // Where names repeat, the first entity wins: among "a", "b", "a", the name "a" gives 0. An
        // unknown name gives -1.
        auto index_of = [&](const std::string& n) {
            for (std::size_t i = 0; i < out.entities.size(); ++i) {
                if (out.entities[i].name == n) {
                    return static_cast<int>(i);
                }
            }
            return -1;
        };
        for (std::size_t i = 0; i < out.entities.size(); ++i) {
            const std::string where = "/entities/" + std::to_string(i);
            const json& e = (*ents)[i];
            if (!parents[i].empty()) {
                const int p = index_of(parents[i]);
                if (p < 0) {
                    fail(e["parent"], where + "/parent", "no entity named \"" + parents[i] + "\" in this file");
                }
                // A parent's index must be smaller than its child's, so a walk in list order meets
                // parents first. This also rules out loops: entity 2 may name entity 1, but not
                // itself or entity 3.
                if (static_cast<std::size_t>(p) >= i) {
                    fail(e["parent"], where + "/parent", "a parent comes before its children");
                }
                out.entities[i].parent = p;
            }
            for (std::size_t c = 0; c < out.entities[i].components.size(); ++c) {
                // Checks just that the named entity exists; the value keeps the name and gets no
                // index. A field set to null has no name and is passed over.
                for (const auto& v : out.entities[i].components[c].values) {
                    if (v.field->type == field_type::entity && !v.entity_name.empty() && index_of(v.entity_name) < 0) {
                        fail(e["components"][c][v.field->name],
                             where + "/components/" + std::to_string(c) + "/" + v.field->name,
                             "no entity named \"" + v.entity_name + "\" in this file");
                    }
                }
            }
        }
        return out;
    }

private:
    const json_document& doc_;
    const component_registry& registry_;
    const std::map<std::string, scene_desc>& templates_;
};

json_document parse_document(const std::string& path, std::string text) {
    try {
        return parse_json_document(path, std::move(text));
    } catch (const json_file_error& e) {
        throw scene_error(e.what());
    }
}

// The change of exception type matters to load_first(), which catches scene_error alone: a
// malformed first scene then leads to a full load instead of escaping as a json_file_error.
json_document read_document(const std::filesystem::path& p) {
    try {
        return read_json_document(p.string());
    } catch (const json_file_error& e) {
        throw scene_error(e.what());
    }
}

// A missing directory gives an empty list and no fault. Subdirectories are not entered, and
// build.json is left out because it holds the build order and not a scene.
std::vector<std::filesystem::path> json_files(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    if (!std::filesystem::is_directory(dir)) {
        return out;
    }
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        if (f.path().extension() == ".json" && f.path().filename() != "build.json") {
            out.push_back(f.path());
        }
    }
    // The iterator's order is unspecified. Sorting keeps the reading order steady, and with it
    // which of several faults is reported first.
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace

// The path is a label for messages and for the check on taken names; nothing is read from disk
// here.
void scene_library::parse(const std::string& path, const std::string& text, const component_registry& registry,
                          bool is_template) {
    add(parse_document(path, text), registry, is_template);
}

void scene_library::add(const json_document& doc, const component_registry& registry, bool is_template) {
    const std::string& path = doc.path();
    reader r(doc, registry, templates_);
    scene_desc desc = r.document(doc.root(), is_template);
    auto& target = is_template ? templates_ : scenes_;
    auto existing = target.find(desc.name);
    // A name is taken only if it came from another path. The same path may come again:
    // read_templates() enters each template with its path first and brings the body here later,
    // and a text added again under its old path replaces the earlier description.
    if (existing != target.end() && !existing->second.path.empty() && existing->second.path != path) {
        throw scene_error(doc.where(doc.root()[is_template ? "template" : "scene"]) + ": the name \"" + desc.name +
                          "\" is taken by " + existing->second.path);
    }
    // Assign in place: blueprints already point at this node.
    target[desc.name] = std::move(desc);
}

// Templates named in the text must already be in the library. The reader looks in the map
// directly, so a missing one is a fault and doesn't cause the rest to be read.
void scene_library::add_template_text(const std::string& path, const std::string& text,
                                      const component_registry& registry) {
    parse(path, text, registry, true);
}

void scene_library::add_scene_text(const std::string& path, const std::string& text,
                                   const component_registry& registry) {
    parse(path, text, registry, false);
}

// The order counts: scenes look up templates while they are read, and the checked build order
// looks up scenes. The empty path tells read_scenes() to skip nothing.
std::shared_ptr<scene_library> scene_library::load(const std::string& dir, const component_registry& registry) {
    auto lib = std::make_shared<scene_library>();
    lib->read_templates(dir, registry);
    lib->read_scenes(dir, registry, {});
    lib->read_build_order(dir, true);
    return lib;
}

// Reads a single scene and stores the reading of everything else for later. If that scene has no
// file, bears another name or raises a scene_error, a full load() takes over with a new library,
// so nothing half read is kept.
std::shared_ptr<scene_library> scene_library::load_first(const std::string& dir, const std::string& first,
                                                         const component_registry& registry) {
    auto lib = std::make_shared<scene_library>();
    // Unchecked, because no scene is in the library yet and a check would refuse every name.
    lib->read_build_order(dir, false);
    // With no first scene given, the build order's front is taken: for ["menu", "level"] that is
    // "menu", read from scenes/menu.json under dir.
    const std::string name = !first.empty() ? first : lib->build_.empty() ? std::string() : lib->build_.front();
    const std::filesystem::path path = std::filesystem::path(dir) / "scenes" / (name + ".json");
    if (name.empty() || !std::filesystem::exists(path)) {
        return load(dir, registry);
    }
    try {
        const json_document doc = read_document(path);
        const json& top = doc.root();
        // The file was found by its file name, but the library files it by the name inside. If
        // they differ, the scene asked for would not be found under its name.
        if (!top.is_object() || !top.contains("scene") || top["scene"] != name) {
            return load(dir, registry);
        }
        // With no template read yet, a scene that names one is refused here: read as a whole,
        // it meets its templates (or the whole read names the fault).
        lib->add(doc, registry, false);
    } catch (const scene_error&) {
        return load(dir, registry);
    }
    // A plain pointer, as a shared_ptr stored in the library's own member would keep the library
    // alive for good. The registry is captured by reference and must still exist when the rest is
    // read.
    scene_library* self = lib.get();
    lib->rest_ = [self, dir, read_already = path, &registry] {
        // read_build_order() appends, so the names from the early, unchecked reading go first;
        // otherwise a list of 3 would become 6.
        self->build_.clear();
        self->read_templates(dir, registry);
        self->read_scenes(dir, registry, read_already);
        self->read_build_order(dir, true);
    };
    return lib;
}

// Forces the reading now; on a library with nothing left to read it does nothing.
void scene_library::read_rest() {
    read_what_is_left();
}

// Const because the const lookups scene() and template_named() call it when they miss.
void scene_library::read_what_is_left() const {
    if (rest_) {
        // Taken first: a fault thrown from it is not met again. It reads into the library through
        // a pointer of its own: a question about a scene or a template may be what reads the rest.
        const std::function<void()> rest = std::move(rest_);
        // A moved-from std::function may still hold something, so it is emptied by hand. This must
        // come before the call: the checked build order asks scene(), and with rest_ still set an
        // unknown name would lead back here without end.
        rest_ = nullptr;
        rest();
    }
}

void scene_library::read_templates(const std::string& dir, const component_registry& registry) {
    // Templates name each other: first every name, then every body.
    std::vector<json_document> templates;
    for (const auto& p : json_files(std::filesystem::path(dir) / "templates")) {
        json_document doc = read_document(p);
        const json& top = doc.root();
        if (!top.is_object() || !top.contains("template") || !top["template"].is_string()) {
            throw scene_error(doc.where(top) + ": at /: needs \"template\", its name");
        }
        const auto name = top["template"].get<std::string>();
        // Catches two files with one name before either body is read, while the earlier entry's
        // path can still be named in the message.
        if (templates_.count(name)) {
            throw scene_error(doc.where(top["template"]) + ": the name \"" + name + "\" is taken by " +
                              templates_[name].path);
        }
        // An entry with just a name and a path is enough for a blueprint to point at. Templates A
        // and B can thus name each other, and add() later fills the same nodes.
        templates_[name].name = name;
        templates_[name].path = doc.path();
        templates.push_back(std::move(doc));
    }
    for (const auto& doc : templates) {
        add(doc, registry, true);
    }
}

void scene_library::read_scenes(const std::string& dir, const component_registry& registry,
                                const std::filesystem::path& read_already) {
    for (const auto& p : json_files(std::filesystem::path(dir) / "scenes")) {
        // An empty read_already equals no listed path, so every scene is read. Otherwise the paths
        // are compared as written, which works because load_first() builds its own the same way,
        // from dir, "scenes" and the file name.
        if (p != read_already) {
            add(read_document(p), registry, false);
        }
    }
}

void scene_library::read_build_order(const std::string& dir, bool check) {
    const auto build_path = std::filesystem::path(dir) / "scenes" / "build.json";
    // A missing build.json is no fault: no names are added, and a lookup by index then finds
    // nothing.
    if (!std::filesystem::exists(build_path)) {
        return;
    }
    const json_document build = read_document(build_path);
    const json& doc = build.root();
    if (!doc.is_array()) {
        throw scene_error(build.where(doc) + ": at /: wants the list of scene names in build order");
    }
    for (std::size_t i = 0; i < doc.size(); ++i) {
        // The type is tested first, so only strings are looked up. Whenever check is true, rest_
        // is already empty, so scene() answers from what has been read and reads nothing itself.
        if (!doc[i].is_string() || (check && !scene(doc[i].get<std::string>()))) {
            throw scene_error(build.where(doc[i]) + ": at /" + std::to_string(i) + ": no such scene");
        }
        build_.push_back(doc[i].get<std::string>());
    }
}

// A miss counts only once the rest has been read, so asking for an unknown name can read files and
// throw a scene_error. After that, null means there is no such scene.
const scene_desc* scene_library::scene(const std::string& name) const {
    auto it = scenes_.find(name);
    if (it == scenes_.end() && rest_) {
        read_what_is_left();
        it = scenes_.find(name);
    }
    return it == scenes_.end() ? nullptr : &it->second;
}

// Answers from the build order alone and never reads the rest, as load_first() has the order from
// the start. With 3 names, 0 to 2 are valid and any other index gives null.
const std::string* scene_library::scene_at(int build_index) const {
    if (build_index < 0 || static_cast<std::size_t>(build_index) >= build_.size()) {
        return nullptr;
    }
    return &build_[static_cast<std::size_t>(build_index)];
}

// Like scene(), a miss may read the rest and throw. A name still unknown gives an empty blueprint,
// the same value a null field in a file gets.
blueprint scene_library::template_named(const std::string& name) const {
    auto it = templates_.find(name);
    if (it == templates_.end() && rest_) {
        read_what_is_left();
        it = templates_.find(name);
    }
    return it == templates_.end() ? blueprint{} : blueprint{name, &it->second};
}

} // namespace wj
