#include "engine/audio/sound_file.hpp"

#include "engine/core/json_file.hpp"

#include <nlohmann/json.hpp>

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
    const json_document& doc;
    std::string what; // "effect \"leap\"", "effect \"leap\", tone 2"

    [[noreturn]] void fail(const json& at, const std::string& why) const {
        throw sound_file_error(doc.where(at) + ": " + what + ": " + why);
    }
};

void only_keys(const json& obj, std::initializer_list<const char*> known, const place& at) {
    for (const auto& [key, value] : obj.items()) {
        bool found = false;
        for (const char* k : known) {
            found = found || key == k;
        }
        if (!found) {
            at.fail(value, "unknown field \"" + key + "\"");
        }
    }
}

std::string range_text(float low, float high) {
    std::ostringstream out;
    out << "from " << low << " to " << high;
    return out.str();
}

// The value of `key`, from `low` to `high`; `fallback` when it is absent and not required.
float number(const json& obj, const char* key, float fallback, bool required, float low, float high, const place& at) {
    const auto it = obj.find(key);
    if (it == obj.end()) {
        if (required) {
            at.fail(obj, std::string("needs \"") + key + "\"");
        }
        return fallback;
    }
    if (!it->is_number()) {
        at.fail(*it, std::string("\"") + key + "\" is a number");
    }
    // Compared as read, before it becomes a float: a huge value would not fit one.
    const double v = it->get<double>();
    if (!(v >= static_cast<double>(low) && v <= static_cast<double>(high))) {
        at.fail(*it, std::string("\"") + key + "\" is " + range_text(low, high));
    }
    return static_cast<float>(v);
}

wave_kind wave_named(const json& obj, const place& at) {
    const auto it = obj.find("wave");
    if (it == obj.end()) {
        at.fail(obj, "needs \"wave\"");
    }
    const std::string name = it->is_string() ? it->get<std::string>() : std::string();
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
    at.fail(*it, "\"wave\" is sine, square, triangle or noise");
}

tone read_tone(const json& obj, const place& at) {
    if (!obj.is_object()) {
        at.fail(obj, "a tone is an object");
    }
    only_keys(obj, {"wave", "from", "to", "start", "duration", "attack", "decay", "sustain", "release", "volume"}, at);
    tone t;
    t.wave = wave_named(obj, at);
    t.from_hz = number(obj, "from", 0.0f, true, lowest_hz, highest_hz, at);
    t.to_hz = number(obj, "to", t.from_hz, false, lowest_hz, highest_hz, at);
    t.start = number(obj, "start", 0.0f, false, 0.0f, longest_seconds, at);
    t.duration = number(obj, "duration", 0.0f, true, 0.001f, longest_seconds, at);
    t.attack = number(obj, "attack", t.attack, false, 0.0f, longest_seconds, at);
    t.decay = number(obj, "decay", t.decay, false, 0.0f, longest_seconds, at);
    t.sustain = number(obj, "sustain", t.sustain, false, 0.0f, 1.0f, at);
    t.release = number(obj, "release", t.release, false, 0.0f, longest_seconds, at);
    t.volume = number(obj, "volume", t.volume, false, 0.0f, 1.0f, at);
    if (t.attack + t.decay + t.release > t.duration) {
        at.fail(obj, "attack, decay and release together are longer than the duration");
    }
    return t;
}

std::vector<sound_effect> read_effects(const json_document& file) {
    const json& doc = file.root();
    if (!doc.is_object() || doc.empty()) {
        file.fail(doc, "the file is an object naming each effect");
    }
    std::vector<sound_effect> effects;
    for (const auto& [name, body] : doc.items()) {
        place at{file, "effect \"" + name + "\""};
        if (!body.is_object()) {
            at.fail(body, "an effect is an object with \"tones\"");
        }
        only_keys(body, {"tones", "volume"}, at);
        sound_effect effect;
        effect.name = name;
        effect.volume = number(body, "volume", 1.0f, false, 0.0f, 1.0f, at);
        const auto tones = body.find("tones");
        if (tones == body.end() || !tones->is_array() || tones->empty()) {
            at.fail(tones == body.end() ? body : *tones, "needs \"tones\", a list of at least one tone");
        }
        for (std::size_t i = 0; i < tones->size(); ++i) {
            effect.tones.push_back(read_tone((*tones)[i], place{file, at.what + ", tone " + std::to_string(i + 1)}));
        }
        effects.push_back(std::move(effect));
    }
    return effects;
}
} // namespace

std::vector<sound_effect> parse_sound_effects(const std::string& text, const std::string& path) {
    try {
        return read_effects(parse_json_document(path, text));
    } catch (const json_file_error& e) {
        throw sound_file_error(e.what());
    }
}

std::vector<sound_effect> read_sound_effects(const std::string& path) {
    try {
        return read_effects(read_json_document(path, json_file_limit));
    } catch (const json_file_error& e) {
        throw sound_file_error(e.what());
    }
}

} // namespace wj
