/*
 * Turns the JSON text of the effects into sound_effect values and throws sound_file_error at the
 * first fault it meets. The reader loads the whole file and hands its text to the parser, which
 * walks the effects and has each tone read and range-checked in turn. A place goes down with these
 * calls, so whichever helper finds a fault can name the file, effect and tone. The list is
 * returned only after every effect has passed.
 */
#include "engine/audio/sound_file.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <initializer_list>
#include <sstream>

namespace wj {

namespace {
using json = nlohmann::json;

// Long enough for any effect a tap sets off; longer is a typo in the file.
constexpr float longest_seconds = 5.0f;
// Pitches a speaker can play and 44.1 kHz can hold.
constexpr float lowest_hz = 20.0f;
constexpr float highest_hz = 20000.0f;

struct place {
    // Held by reference: the caller's string must outlive the place.
    const std::string& path;
    std::string what; // "effect \"leap\"", "effect \"leap\", tone 2"

    [[noreturn]] void fail(const std::string& why) const { throw sound_file_error(path + ": " + what + ": " + why); }
};

// A misspelt optional field would otherwise go unnoticed and leave its default in force.
void only_keys(const json& obj, std::initializer_list<const char*> known, const place& at) {
    for (const auto& [key, value] : obj.items()) {
        bool found = false;
        for (const char* k : known) {
            found = found || key == k;
        }
        if (!found) {
            at.fail("unknown field \"" + key + "\"");
        }
    }
}

// The fallback stands in only for an absent key; a null or a string under that key is refused.
float number(const json& obj, const char* key, float fallback, bool required, const place& at) {
    const auto it = obj.find(key);
    if (it == obj.end()) {
        if (required) {
            at.fail(std::string("needs \"") + key + "\"");
        }
        return fallback;
    }
    if (!it->is_number()) {
        at.fail(std::string("\"") + key + "\" is a number, not " + it->dump());
    }
    return it->get<float>();
}

void within(float v, float low, float high, const char* key, const place& at) {
    // Negated so that NaN, which fails both comparisons, is refused too; both bounds are allowed.
    if (!(v >= low && v <= high)) {
        std::ostringstream why;
        why << '"' << key << "\" is from " << low << " to " << high << ", not " << v;
        at.fail(why.str());
    }
}

wave_kind wave_named(const json& obj, const place& at) {
    const auto it = obj.find("wave");
    if (it == obj.end()) {
        at.fail("needs \"wave\"");
    }
    // A value that is not a string is dumped as JSON, so the error below can show it.
    const std::string name = it->is_string() ? it->get<std::string>() : it->dump();
    if (name == "sine") {
        return wave_kind::sine;
    }
    if (name == "square") {
        return wave_kind::square;
    }
    if (name == "triangle") {
        return wave_kind::triangle;
    }
    if (name == "noise") {
        return wave_kind::noise;
    }
    at.fail("\"wave\" is sine, square, triangle or noise, not " + name);
}

tone read_tone(const json& obj, const place& at) {
    if (!obj.is_object()) {
        at.fail("a tone is an object");
    }
    only_keys(obj, {"wave", "from", "to", "start", "duration", "attack", "decay", "sustain", "release", "volume"}, at);
    tone t;
    t.wave = wave_named(obj, at);
    t.from_hz = number(obj, "from", 0.0f, true, at);
    // Needs from_hz read first: without "to", a tone from 988 stays at 988 throughout.
    t.to_hz = number(obj, "to", t.from_hz, false, at);
    t.start = number(obj, "start", 0.0f, false, at);
    t.duration = number(obj, "duration", 0.0f, true, at);
    t.attack = number(obj, "attack", t.attack, false, at);
    t.decay = number(obj, "decay", t.decay, false, at);
    t.sustain = number(obj, "sustain", t.sustain, false, at);
    t.release = number(obj, "release", t.release, false, at);
    t.volume = number(obj, "volume", t.volume, false, at);

    // A lower bound above zero also matters to render_tone, which divides by from_hz.
    within(t.from_hz, lowest_hz, highest_hz, "from", at);
    within(t.to_hz, lowest_hz, highest_hz, "to", at);
    within(t.start, 0.0f, longest_seconds, "start", at);
    within(t.duration, 0.001f, longest_seconds, "duration", at);
    within(t.attack, 0.0f, longest_seconds, "attack", at);
    within(t.decay, 0.0f, longest_seconds, "decay", at);
    within(t.release, 0.0f, longest_seconds, "release", at);
    within(t.sustain, 0.0f, 1.0f, "sustain", at);
    within(t.volume, 0.0f, 1.0f, "volume", at);
    // Defaults count towards this sum too. For example, 0.002 + 0.03 + 0.04 = 0.072 fits a
    // duration of 0.08.
    if (t.attack + t.decay + t.release > t.duration) {
        at.fail("attack, decay and release together are longer than the duration");
    }
    return t;
}
} // namespace

std::vector<sound_effect> parse_sound_effects(const std::string& text, const std::string& path) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception& e) {
        // A syntax fault, or a number too large for any type.
        throw sound_file_error(path + ": " + e.what());
    }
    if (!doc.is_object() || doc.empty()) {
        throw sound_file_error(path + ": the file is an object naming each effect");
    }
    std::vector<sound_effect> effects;
    // The library's default object is sorted by key, so effects come out in name order, and a name
    // given twice keeps its last body.
    for (const auto& [name, body] : doc.items()) {
        place at{path, "effect \"" + name + "\""};
        if (!body.is_object()) {
            at.fail("an effect is an object with \"tones\"");
        }
        only_keys(body, {"tones", "volume"}, at);
        sound_effect effect;
        effect.name = name;
        effect.volume = number(body, "volume", 1.0f, false, at);
        within(effect.volume, 0.0f, 1.0f, "volume", at);
        const auto tones = body.find("tones");
        if (tones == body.end() || !tones->is_array() || tones->empty()) {
            at.fail("needs \"tones\", a list of at least one tone");
        }
        for (std::size_t i = 0; i < tones->size(); ++i) {
            // Tones are counted from one in errors: index 1 is reported as "tone 2".
            effect.tones.push_back(read_tone((*tones)[i], place{path, at.what + ", tone " + std::to_string(i + 1)}));
        }
        effects.push_back(std::move(effect));
    }
    return effects;
}

std::vector<sound_effect> read_sound_effects(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw sound_file_error(path + ": cannot be read");
    }
    std::ostringstream text;
    // An empty file leaves the text empty, which the parser then refuses as a syntax fault.
    text << in.rdbuf();
    return parse_sound_effects(text.str(), path);
}

} // namespace wj
