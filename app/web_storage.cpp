#include "app/web_storage.hpp"

#include "engine/store/sqlite_store.hpp"

#include <emscripten.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

namespace wj {

namespace {

// The records file an earlier build's page kept, laid out here by the page when it found one.
constexpr const char* old_records_file = "/legacy/store.sqlite";

// A string the page made with malloc, taken over.
std::string take_page_string(char* text) {
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

EM_JS(char*, page_records, (), { return stringToNewUTF8(Module.wj_records_values()); });
EM_JS(char*, page_fresh_records, (), {
    var r = Module.wj_records_fresh();
    return r ? stringToNewUTF8(r) : 0;
});
EM_JS(char*, page_take_old_records, (const char* values, const char* higher), {
    return stringToNewUTF8(Module.wj_records_take_old(UTF8ToString(values), UTF8ToString(higher),
                                                      Module.wj_legacy_times['store.sqlite'] || 0));
});
EM_JS(void, page_save_records, (const char* changes, const char* higher),
      { Module.wj_records_save(UTF8ToString(changes), UTF8ToString(higher)); });
EM_JS(void, page_refresh_records, (), { Module.wj_records_refresh(); });

// The page's records as {key: value}; what is not a 32-bit integer is left out.
kv_values parse_records(const std::string& text) {
    kv_values out;
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) {
        return out;
    }
    for (const auto& [key, value] : j.items()) {
        if (value.is_number_integer()) {
            const auto v = value.get<long long>();
            if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) {
                out.emplace(key, static_cast<int>(v));
            }
        }
    }
    return out;
}

std::string to_json(const kv_values& values) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [key, value] : values) {
        j[key] = value;
    }
    return j.dump();
}

std::string to_json(const kv_keys& keys) {
    nlohmann::json j = nlohmann::json::array();
    for (const auto& key : keys) {
        j.push_back(key);
    }
    return j.dump();
}

class browser_store : public kv_backend {
public:
    browser_store(kv_merge_rules rules, std::function<void(std::string_view)> log)
        : rules_(std::move(rules)), log_(std::move(log)) {}

    kv_loaded load() override {
        std::error_code ec;
        if (!std::filesystem::exists(old_records_file, ec)) {
            return {parse_records(take_page_string(page_records())), kv_access::writable};
        }
        // Merged in at every launch while that layout exists: a tab of the earlier build may
        // still be open and saving there.
        const kv_loaded old = open_sqlite_store(old_records_file, log_)->load();
        const std::string merged =
            take_page_string(page_take_old_records(to_json(old.values).c_str(), to_json(rules_.never_lower).c_str()));
        return {parse_records(merged), kv_access::writable};
    }

    void save(const kv_values& changes, const kv_merge_rules& rules) override {
        // The page keeps what it cannot write yet and tries again; nothing is lost here.
        page_save_records(to_json(changes).c_str(), to_json(rules.never_lower).c_str());
    }

private:
    kv_merge_rules rules_;
    std::function<void(std::string_view)> log_;
};

} // namespace

std::unique_ptr<kv_backend> open_browser_store(kv_merge_rules rules, std::function<void(std::string_view)> log) {
    return std::make_unique<browser_store>(std::move(rules), std::move(log));
}

void ask_for_stored_records() {
    page_refresh_records();
}

std::optional<kv_values> stored_records_to_take_in() {
    char* text = page_fresh_records();
    if (!text) {
        return std::nullopt;
    }
    return parse_records(take_page_string(text));
}

} // namespace wj
