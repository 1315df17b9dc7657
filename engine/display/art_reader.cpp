/*
 * Builds art definitions from JSON text and stops at the first thing that does not fit. The two
 * public functions meet in `read_definitions`, which parses the text, runs one `art_reader` over
 * the document and turns JSON errors into `display_error`. Within the reader, `read` goes through
 * the arts, `definition` checks one of them and `shape` fills one drawing step, with JSON numbers
 * passing through `number` for their range. `where_` is the only state that changes: it must name
 * the current art and shape before a helper runs, because `fail` puts it in front of each message.
 */
#include "engine/display/art_reader.hpp"

#include "engine/core/json_file.hpp"
#include "engine/display/view.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <utility>

namespace wj {

using json = nlohmann::json;

namespace {

// Art is a few world units across (the screen is about 10 by 18): a number past this is a typo,
// and would overflow the pixel arithmetic of rasterising.
constexpr float largest_art_number = 1000.0f;

class art_reader {
public:
    // Only a reference is kept, so the document must outlive the reader. The definitions returned
    // hold their own copies.
    explicit art_reader(const json_document& doc) : doc_(doc) {}

    std::vector<art_definition> read() {
        const json& doc = doc_.root();
        if (!doc.is_object() || !doc.contains("art") || !doc["art"].is_object()) {
            // Points at the wrong "art" value if there is one, otherwise at the root. It calls the
            // document directly because no art has been named yet. Other keys beside "art" are
            // passed over.
            doc_.fail(doc.is_object() && doc.contains("art") ? doc["art"] : doc,
                      "wants an object with \"art\": {name: {size, shapes}}");
        }
        std::vector<art_definition> out;
        // The library's default object type sorts its keys, so arts come out in name order and not
        // in file order.
        for (const auto& [name, body] : doc["art"].items()) {
            where_ = "art \"" + name + "\"";
            out.push_back(definition(name, body));
        }
        return out;
    }

private:
    // Being marked as never returning lets the callers read on below a failed check without a
    // return of their own.
    [[noreturn]] void fail(const json& at, const std::string& what) const { doc_.fail(at, where_ + ": " + what); }

    float number(const json& j, const char* key) const {
        if (!j.is_number()) {
            fail(j, std::string(key) + " wants a number");
        }
        const double v = j.get<double>();
        // Tested as a double, before narrowing, so 1e300 is refused rather than cast. Written as a
        // negated "in range", the test also refuses NaN. Both ends are allowed.
        if (!(v >= -largest_art_number && v <= largest_art_number)) {
            fail(j, std::string(key) + " is from -1000 to 1000");
        }
        return static_cast<float>(v);
    }

    vec2 pair(const json& j, const char* key) const {
        // The size is tested before the elements are touched, since indexing past the end of a
        // constant array is undefined.
        if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) {
            fail(j, std::string(key) + " wants [x, y]");
        }
        return {number(j[0], key), number(j[1], key)};
    }

    colour paint(const json& j, const char* key) const {
        if (j.is_string()) {
            const std::string s = j.get<std::string>();
            // The digits must be checked before `std::stoi`, which would accept a sign or a space
            // and throws its own exception type on other text, one that `read_definitions` does
            // not catch.
            const bool ok = (s.size() == 7 || s.size() == 9) && s[0] == '#' &&
                            s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
            if (!ok) {
                fail(j, std::string(key) + " wants \"#rrggbb\", \"#rrggbbaa\" or [r, g, b(, a)]");
            }
            auto channel = [&](std::size_t at) {
                // `at` is the first of two hex digits. "#ff8000" gives 1, 128 / 255 (about 0.5)
                // and 0, with alpha 1 as there is no fourth pair.
                return static_cast<float>(std::stoi(s.substr(at, 2), nullptr, 16)) / 255.0f;
            };
            return {channel(1), channel(3), channel(5), s.size() == 9 ? channel(7) : 1.0f};
        }
        if (!j.is_array() || j.size() < 3 || j.size() > 4) {
            fail(j, std::string(key) + " wants \"#rrggbb\" or [r, g, b(, a)] from 0 to 1");
        }
        // Starts at ones so that a list of three leaves the alpha opaque.
        float c[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (std::size_t i = 0; i < j.size(); ++i) {
            c[i] = number(j[i], key);
            if (c[i] < 0.0f || c[i] > 1.0f) {
                fail(j[i], std::string(key) + " channels run from 0 to 1");
            }
        }
        return {c[0], c[1], c[2], c[3]};
    }

    // The minimum matters to the rasteriser, which reads a polygon's first point unchecked and
    // needs two points to draw a stroke.
    std::vector<vec2> points(const json& j, std::size_t at_least) const {
        if (!j.is_array() || j.size() < at_least) {
            fail(j, "points wants a list of at least " + std::to_string(at_least) + " [x, y]");
        }
        std::vector<vec2> out;
        for (const auto& p : j) {
            out.push_back(pair(p, "points"));
        }
        return out;
    }

    art_definition definition(const std::string& name, const json& body) {
        if (!body.is_object()) {
            fail(body, "wants {\"size\": [w, h], \"shapes\": [...]}");
        }
        // Runs before the required keys are looked for, so a misspelt "shapes" is reported as the
        // unknown key it is. "about" is accepted and never read.
        for (const auto& [key, v] : body.items()) {
            if (key != "size" && key != "shapes" && key != "about") {
                fail(v, "unknown key \"" + key + "\"");
            }
        }
        art_definition def;
        def.name = name;
        if (!body.contains("size")) {
            fail(body, "needs \"size\", its world size");
        }
        def.size = pair(body["size"], "size");
        // `number` lets zero and negatives through, so the sign is checked here.
        if (def.size.x <= 0.0f || def.size.y <= 0.0f) {
            fail(body["size"], "size must be above 0");
        }
        if (!body.contains("shapes") || !body["shapes"].is_array() || body["shapes"].empty()) {
            fail(body.contains("shapes") ? body["shapes"] : body, "needs \"shapes\", a list of at least one shape");
        }
        // Each shape's label is built from this copy; appending to `where_` itself would pile up
        // "shape 0, shape 1". It is put back once the shapes are read.
        const std::string art_where = where_;
        for (std::size_t i = 0; i < body["shapes"].size(); ++i) {
            where_ = art_where + ", shape " + std::to_string(i);
            def.shapes.push_back(shape(body["shapes"][i]));
        }
        where_ = art_where;
        return def;
    }

    // Finds the kind first, because the keys allowed depend on it, then refuses strangers, then
    // reads the shared fields and last the kind's own. An optional key left out keeps the default
    // from `art_shape`.
    art_shape shape(const json& j) const {
        if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string()) {
            fail(j, "wants an object with \"kind\"");
        }
        // Built once, on the first call. Each set lists what a kind takes beyond the common keys,
        // so a new field needs an entry here as well as a read below.
        static const std::map<std::string, std::pair<shape_kind, std::set<std::string>>> kinds = {
            {"circle", {shape_kind::circle, {"radius"}}},
            {"ellipse", {shape_kind::ellipse, {"radii"}}},
            {"box", {shape_kind::box, {"size", "corner"}}},
            {"polygon", {shape_kind::polygon, {"points"}}},
            {"stroke", {shape_kind::stroke, {"points", "width"}}},
            {"text", {shape_kind::text, {"text", "height", "bold"}}},
        };
        static const std::set<std::string> common = {"kind",           "at",        "colour",     "outline",
                                                     "outline_colour", "ring",      "angle",      "keep_above",
                                                     "keep_below",     "keep_left", "keep_right", "about"};
        const std::string kind = j["kind"].get<std::string>();
        const auto k = kinds.find(kind);
        if (k == kinds.end()) {
            fail(j["kind"], "unknown kind \"" + kind + "\" (circle, ellipse, box, polygon, stroke, text)");
        }
        for (const auto& [key, v] : j.items()) {
            if (!common.count(key) && !k->second.second.count(key)) {
                fail(v, "a " + kind + " has no \"" + key + "\"");
            }
        }
        art_shape s;
        s.kind = k->second.first;
        if (j.contains("at")) {
            s.at = pair(j["at"], "at");
        }
        if (j.contains("colour")) {
            s.fill = paint(j["colour"], "colour");
        }
        if (j.contains("outline")) {
            s.outline = number(j["outline"], "outline");
        }
        if (j.contains("outline_colour")) {
            s.outline_colour = paint(j["outline_colour"], "outline_colour");
        }
        if (j.contains("ring")) {
            s.ring = number(j["ring"], "ring");
        }
        if (j.contains("angle")) {
            s.angle = number(j["angle"], "angle");
        }
        // Pairs each key with its slot in `s`. A missing key leaves the slot empty, meaning no
        // cut, which differs from 0, a cut through the art's centre.
        const std::pair<const char*, std::optional<float>*> clips[] = {{"keep_above", &s.keep_above},
                                                                       {"keep_below", &s.keep_below},
                                                                       {"keep_left", &s.keep_left},
                                                                       {"keep_right", &s.keep_right}};
        for (const auto& [key, slot] : clips) {
            if (j.contains(key)) {
                *slot = number(j[key], key);
            }
        }
        // Must come before a plain `j[key]` on a required key: indexing a constant object by a key
        // it lacks is undefined.
        auto need = [&](const char* key) -> const json& {
            if (!j.contains(key)) {
                fail(j, "a " + kind + " needs \"" + key + "\"");
            }
            return j[key];
        };
        switch (s.kind) {
        case shape_kind::circle:
            s.radius = number(need("radius"), "radius");
            break;
        case shape_kind::ellipse:
            s.radii = pair(need("radii"), "radii");
            // The distance to an ellipse divides by both radii, so neither may be zero.
            if (s.radii.x <= 0.0f || s.radii.y <= 0.0f) {
                fail(j["radii"], "radii must be above 0");
            }
            break;
        case shape_kind::box:
            s.size = pair(need("size"), "size");
            if (j.contains("corner")) {
                // No upper limit beyond the general one: the rasteriser caps the corner at half
                // the shorter side.
                s.corner = number(j["corner"], "corner");
            }
            break;
        case shape_kind::polygon:
            s.points = points(need("points"), 3);
            break;
        case shape_kind::stroke:
            s.points = points(need("points"), 2);
            s.width = number(need("width"), "width");
            break;
        case shape_kind::text:
            // `need` runs first, so a missing key is reported as missing, and the second test is
            // reached only for a string.
            if (!need("text").is_string() || j["text"].get<std::string>().empty()) {
                fail(j["text"], "text wants a non-empty string");
            }
            s.text = j["text"].get<std::string>();
            s.height = number(need("height"), "height");
            if (j.contains("bold")) {
                if (!j["bold"].is_boolean()) {
                    fail(j["bold"], "bold wants true or false");
                }
                s.bold = j["bold"].get<bool>();
            }
            break;
        }
        return s;
    }

    const json_document& doc_;
    std::string where_;
};

std::vector<art_definition> read_definitions(const std::string& path, std::string text) {
    try {
        // A temporary document lives to the end of this full expression, so the reader's reference
        // holds throughout `read`.
        return art_reader(parse_json_document(path, std::move(text))).read();
    } catch (const json_file_error& e) {
        // Callers have one error type to catch. Other exceptions, such as running out of memory,
        // pass through unchanged.
        throw display_error(e.what());
    }
}

} // namespace

std::vector<art_definition> parse_art(const std::string& text, const std::string& path) {
    // Copies the text, since `read_definitions` takes its own string to move from.
    return read_definitions(path, text);
}

std::vector<art_definition> read_art_file(const std::string& path) {
    std::string text;
    try {
        // Has its own try block so that only a failure to read gains the suffix; errors in the
        // content already name their place.
        text = read_file_text(path, json_file_limit);
    } catch (const json_file_error& e) {
        throw display_error(std::string(e.what()) + " (the sprite definitions)");
    }
    return read_definitions(path, std::move(text));
}

} // namespace wj
