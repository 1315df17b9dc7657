/*
 * Turns a JSON settings text into a service_config, starting from built-in defaults so that a
 * setting left out keeps its default. parse_service_config() refuses unknown sections, then gives
 * reader::section() a table of key names and lambdas for each known one; the lambda for a key
 * checks its value and stores it. Rules that tie several settings together are checked last, once
 * the final values are in place. A refused setting throws settings_error with the source and the
 * setting's name.
 */
#include "engine/services/service_config.hpp"

#include "engine/core/json_file.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string_view>
#include <vector>

namespace wj {

namespace {

using json = nlohmann::json;

constexpr std::string_view publisher_prefix = "wjnet-a-pub";

// True for an empty string as well, as are the two checks below, so callers test the length
// themselves.
bool all_digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}
bool all_alnum(std::string_view s) {
    for (char c : s) {
        // Plain range comparisons do not depend on the locale, and a byte of a multi-byte UTF-8
        // character, which may be negative as a char, simply fails them.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            return false;
        }
    }
    return true;
}
bool all_upper_hex(std::string_view s) {
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// "wjnet-a-pub" + 16 digits + `sep` + 10 digits.
bool is_network_a_id(std::string_view s, char sep) {
    // The size test comes first and keeps the later accesses in range: 0 to 10 is the prefix, 11
    // to 26 the publisher, 27 the separator and 28 to 37 the last number, 38 characters in all.
    return s.size() == 38 && s.substr(0, 11) == publisher_prefix && all_digits(s.substr(11, 16)) && s[27] == sep &&
           all_digits(s.substr(28, 10));
}

// Checks and converts JSON values for one settings source, whose name starts each error message.
// The typed methods test the JSON type before calling get(), because a mismatch there would throw
// the JSON library's own exception or convert silently, instead of raising settings_error.
class reader {
public:
    explicit reader(std::string source) : source_(std::move(source)) {}

    // Callers count on this not returning: the code after a failed check uses the value as if the
    // check had passed.
    [[noreturn]] void fail(const std::string& setting, const std::string& what) const {
        throw settings_error(source_ + ": setting \"" + setting + "\": " + what);
    }

    // Walks one section: every key must be one the section knows.
    void section(
        const json& root, const std::string& name,
        const std::vector<std::pair<std::string, std::function<void(const json&, const std::string&)>>>& keys) const {
        auto it = root.find(name);
        // A section that is absent is no error; its settings stay at their defaults.
        if (it == root.end()) {
            return;
        }
        if (!it->is_object()) {
            fail(name, "expected an object");
        }
        // The library's default object type iterates in key order, not in the order of the file or
        // the table, so "redis_password" is read before "redis_user". A lambda must therefore not
        // depend on another setting having been read.
        for (const auto& [key, value] : it->items()) {
            const std::string setting = name + "." + key;
            bool known = false;
            for (const auto& [k, read] : keys) {
                if (k == key) {
                    read(value, setting);
                    known = true;
                    break;
                }
            }
            // Without this a misspelt key would be ignored and its default used unnoticed.
            if (!known) {
                fail(setting, "not a known setting");
            }
        }
    }

    std::string text(const json& v, const std::string& setting) const {
        if (!v.is_string()) {
            fail(setting, "expected a string");
        }
        return v.get<std::string>();
    }
    double number(const json& v, const std::string& setting, double lo, double hi) const {
        if (!v.is_number()) {
            fail(setting, "expected a number");
        }
        const double d = v.get<double>();
        // A NaN compares false with both bounds and would slip through the range test, hence the
        // separate finite check. Both bounds themselves are allowed.
        if (!std::isfinite(d) || d < lo || d > hi) {
            std::ostringstream what;
            what << "expected a number from " << lo << " to " << hi;
            fail(setting, what.str());
        }
        return d;
    }
    std::int64_t integer(const json& v, const std::string& setting, std::int64_t lo, std::int64_t hi) const {
        // This refuses 2.5, which get() would cut down to 2, and also 5.0, which JSON parsing
        // stores as a floating-point number.
        if (!v.is_number_integer()) {
            fail(setting, "expected a whole number");
        }
        // Large positive values are stored unsigned, and converting them first would wrap:
        // 18446744073709551615 would turn into -1 and be judged as that. The cast of hi needs a
        // bound that is not negative, which holds for the calls below.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(hi)) {
            fail(setting, "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
        }
        const auto n = v.get<std::int64_t>();
        if (n < lo || n > hi) {
            fail(setting, "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
        }
        return n;
    }
    bool boolean(const json& v, const std::string& setting) const {
        if (!v.is_boolean()) {
            fail(setting, "expected true or false");
        }
        return v.get<bool>();
    }

    // The identifiers: the message gives the form, never the value (some of them are secret).
    std::string id(const json& v, const std::string& setting, bool (*ok)(std::string_view), const char* form) const {
        std::string s = text(v, setting);
        if (!ok(s)) {
            fail(setting, std::string("expected ") + form);
        }
        return s;
    }

private:
    std::string source_;
};

// Only the separator tells an application id from a unit id, so one pasted in place of the other
// is refused.
bool ok_application_id(std::string_view s) {
    return is_network_a_id(s, '~');
}
bool ok_unit_id(std::string_view s) {
    return is_network_a_id(s, '/');
}
bool ok_test_device(std::string_view s) {
    return s.size() == 32 && all_upper_hex(s);
}
bool ok_game_id(std::string_view s) {
    return s.size() == 7 && all_digits(s);
}
bool ok_sdk_key(std::string_view s) {
    return s.size() == 60 && all_alnum(s);
}
bool ok_object_id(std::string_view s) {
    return s.size() == 10 && all_alnum(s);
}
// A class name is a part of the store's keys: nothing that could join two of them.
bool ok_class_name(std::string_view s) {
    if (s.empty() || s.size() > 64) {
        return false;
    }
    for (char c : s) {
        if (c != '_' && !all_alnum(std::string_view(&c, 1))) {
            return false;
        }
    }
    return true;
}
bool printable_word(std::string_view s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
        // control characters. With it, non-ASCII letters in UTF-8 pass.
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') {
            return false;
        }
    }
    return true;
}

constexpr const char* application_form =
    "\"wjnet-a-pub\", a 16-digit publisher number, \"~\" and a 10-digit number (38 characters)";
constexpr const char* unit_form =
    "\"wjnet-a-pub\", a 16-digit publisher number, \"/\" and a 10-digit unit number (38 characters)";

} // namespace

// Sets only the identifiers; the other fields keep the values service_config starts with. These
// must meet the same rules as identifiers from a file, because parsing mixes the two and then
// compares their publisher numbers by position.
service_config default_service_config() {
    service_config c;
    c.ids.application_id = secret("wjnet-a-pub4829105573620184~5830017264");
    c.ids.interstitial_unit_id = "wjnet-a-pub4829105573620184/7391058246";
    c.ids.banner_unit_id = "wjnet-a-pub4829105573620184/2064738519";
    c.ids.test_device_id = "D1892A211220B3062985AFDE60B36C25";
    c.ids.game_id = "3810592";
    c.ids.offerwall_sdk_key = secret("m0xYOoQQjh1DNKPjgA5nK3FcHtKjgTZVFOHNAPP8sIW5emfvqJq33Z6kG1ln");
    c.ids.counter_object_id = secret("QXRYO1NiJ7");
    return c;
}

service_config parse_service_config(const std::string& text, const std::string& source) {
    // The shared reader names the place and a short reason, never what it read: a settings file
    // holds secrets.
    json root;
    try {
        root = parse_json_document(source, text).root();
    } catch (const json_file_error& e) {
        // Rethrown as settings_error, so a caller handles bad JSON and bad settings alike.
        throw settings_error(e.what());
    }
    const reader r(source);
    if (!root.is_object()) {
        throw settings_error(source + ": expected an object of settings sections");
    }
    // section() looks sections up by name and would never notice an extra one, so a misspelt
    // section has to be caught here.
    for (const auto& [key, value] : root.items()) {
        (void)value;
        if (key != "network_a" && key != "network_b" && key != "offerwall" && key != "cloud") {
            r.fail(key, "not a known settings section (network_a, network_b, offerwall, cloud)");
        }
    }

    // The lambdas write straight into this copy, some of them before checking the value. That does
    // no harm, because a failure throws and the half-filled copy is dropped without reaching the
    // caller.
    service_config c = default_service_config();
    auto& a = c.network_a;
    // The lambdas capture c, a and r by reference, which holds because section() calls them before
    // it returns and the table lives no longer than the call.
    r.section(
        root, "network_a",
        {
            {"application_id",
             [&](const json& v, const std::string& s) {
                 c.ids.application_id = secret(r.id(v, s, ok_application_id, application_form));
             }},
            {"interstitial_unit_id",
             [&](const json& v, const std::string& s) {
                 c.ids.interstitial_unit_id = r.id(v, s, ok_unit_id, unit_form);
             }},
            {"banner_unit_id",
             [&](const json& v, const std::string& s) { c.ids.banner_unit_id = r.id(v, s, ok_unit_id, unit_form); }},
            {"test_device_id",
             [&](const json& v, const std::string& s) {
                 c.ids.test_device_id = r.id(v, s, ok_test_device, "32 upper-case hexadecimal digits");
             }},
            {"latency_seconds",
             [&](const json& v, const std::string& s) { a.latency_seconds = r.number(v, s, 0.0, 3600.0); }},
            {"fill_rate", [&](const json& v, const std::string& s) { a.fill_rate = r.number(v, s, 0.0, 1.0); }},
            {"seed",
             [&](const json& v, const std::string& s) {
                 // The upper bound is the largest signed 64-bit value, so the cast to unsigned
                 // never changes the number; larger seeds are refused.
                 a.seed = static_cast<std::uint64_t>(r.integer(v, s, 0, std::numeric_limits<std::int64_t>::max()));
             }},
            {"close_delay_seconds",
             [&](const json& v, const std::string& s) { a.close_delay_seconds = r.number(v, s, 0.0, 60.0); }},
            {"headless_close_seconds",
             [&](const json& v, const std::string& s) { a.headless_close_seconds = r.number(v, s, 0.0, 3600.0); }},
        });
    r.section(
        root, "network_b",
        {
            {"game_id",
             [&](const json& v, const std::string& s) { c.ids.game_id = r.id(v, s, ok_game_id, "7 decimal digits"); }},
            {"latency_seconds",
             [&](const json& v, const std::string& s) { c.network_b.latency_seconds = r.number(v, s, 0.0, 3600.0); }},
            {"card_seconds",
             [&](const json& v, const std::string& s) { c.network_b.card_seconds = r.number(v, s, 0.0, 60.0); }},
        });
    r.section(root, "offerwall",
              {
                  {"sdk_key",
                   [&](const json& v, const std::string& s) {
                       c.ids.offerwall_sdk_key = secret(r.id(v, s, ok_sdk_key, "60 letters and digits"));
                   }},
                  {"set_up", [&](const json& v, const std::string& s) { c.offerwall.set_up = r.boolean(v, s); }},
              });
    auto& cl = c.cloud;
    r.section(
        root, "cloud",
        {
            {"counter_object_id",
             [&](const json& v, const std::string& s) {
                 c.ids.counter_object_id = secret(r.id(v, s, ok_object_id, "10 letters and digits"));
             }},
            {"counter_class",
             [&](const json& v, const std::string& s) {
                 c.ids.counter_class = r.id(v, s, ok_class_name, "a class name of letters, digits and '_'");
             }},
            {"backend",
             [&](const json& v, const std::string& s) {
                 cl.backend = r.text(v, s);
                 if (cl.backend != "sqlite" && cl.backend != "redis") {
                     r.fail(s, "expected \"sqlite\" or \"redis\"");
                 }
             }},
            {"sqlite_file",
             [&](const json& v, const std::string& s) {
                 cl.sqlite_file = r.text(v, s);
                 if (!stays_in_data_dir(cl.sqlite_file)) {
                     r.fail(s, inside_data_dir_rule);
                 }
             }},
            {"redis_host",
             [&](const json& v, const std::string& s) {
                 cl.redis_host = r.text(v, s);
                 if (cl.redis_host.empty()) {
                     r.fail(s, "expected a host name or address");
                 }
             }},
            {"redis_port",
             [&](const json& v, const std::string& s) { cl.redis_port = static_cast<int>(r.integer(v, s, 1, 65535)); }},
            {"redis_user",
             [&](const json& v, const std::string& s) {
                 cl.redis_user = r.text(v, s);
                 // An empty name means no user and is accepted here, although printable_word()
                 // itself refuses an empty string.
                 if (!cl.redis_user.empty() && !printable_word(cl.redis_user)) {
                     r.fail(s, "expected a user name without spaces or control characters");
                 }
             }},
            {"redis_password", [&](const json& v, const std::string& s) { cl.redis_password = secret(r.text(v, s)); }},
            {"connect_timeout_seconds",
             [&](const json& v, const std::string& s) { cl.connect_timeout_seconds = r.number(v, s, 0.01, 30.0); }},
            {"workers",
             [&](const json& v, const std::string& s) { cl.workers = static_cast<int>(r.integer(v, s, 1, 64)); }},
            {"fetch_latency_seconds",
             [&](const json& v, const std::string& s) { cl.fetch_latency_seconds = r.number(v, s, 0.0, 60.0); }},
        });

    // Checked after the whole section is read, since either setting may be missing or come first.
    // A password without a user name is accepted, as Redis can authenticate with a password alone.
    if (!cl.redis_user.empty() && cl.redis_password.empty()) {
        r.fail("cloud.redis_user", "a user name needs cloud.redis_password as well");
    }

    // The units belong to the application's publisher, and the banner is a unit of its own.
    const std::string publisher = c.ids.application_id.reveal().substr(11, 16);
    // Each id is 38 characters long by now, whether checked or a default, so substr() stays in
    // range. A file that changes only the application's publisher fails here, because the default
    // units still carry the old number; all three ids have to change together.
    if (c.ids.interstitial_unit_id.substr(11, 16) != publisher) {
        r.fail("network_a.interstitial_unit_id", "the publisher number differs from network_a.application_id's");
    }
    if (c.ids.banner_unit_id.substr(11, 16) != publisher) {
        r.fail("network_a.banner_unit_id", "the publisher number differs from network_a.application_id's");
    }
    if (c.ids.banner_unit_id == c.ids.interstitial_unit_id) {
        r.fail("network_a.banner_unit_id", "the same unit as network_a.interstitial_unit_id");
    }
    return c;
}

// Judges the text of the path alone, without touching the disk, so the file need not exist yet.
// "saves/store.db" passes, while "/store.db", "../store.db" and "saves/" are refused.
bool stays_in_data_dir(const std::string& relative) {
    // JSON strings can carry a NUL through an escape. A C interface would end the path there and
    // open a different name from the one checked here.
    if (relative.empty() || relative.find('\0') != std::string::npos) {
        return false;
    }
    const std::filesystem::path p(relative);
    // is_absolute() is not enough on Windows, where "C:store.db" has a root name and "\store.db" a
    // root directory while neither is absolute. A path ending in a separator has no file name.
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory() || !p.has_filename()) {
        return false;
    }
    for (const auto& part : p) {
        // Compares whole parts, so a name like "a..b" passes, but "a/../b" is refused even though
        // it would lead back inside.
        if (part == "..") {
            return false;
        }
    }
    // A last part of "." names a directory, not a file, as in "saves/.".
    return p.filename() != ".";
}

service_config load_service_config(const std::string& path) {
    std::string text;
    try {
        text = read_file_text(path, max_settings_bytes);
    } catch (const json_file_error& e) {
        throw settings_error(e.what());
    }
    // The path doubles as the source name, so a parsing error says which file it came from.
    return parse_service_config(text, path);
}

// Only an empty path selects the defaults. If a path is given and loading it fails, the exception
// goes to the caller instead of the defaults being used quietly.
service_config load_service_config_or_defaults(const std::string& path) {
    return path.empty() ? default_service_config() : load_service_config(path);
}

} // namespace wj
