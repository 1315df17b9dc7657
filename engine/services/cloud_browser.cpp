// The embedded cloud store in the browser: the same records as the SQLite file of the desktop,
// kept by the page in IndexedDB one entry a field (app/web/pre.js). Reads come from the tab's
// copy; each change is merged into what every tab has stored in one transaction, so two tabs
// never lose an increment. Built into the browser's page only.

#include "engine/services/cloud_backends.hpp"

#include <emscripten.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace wj {

namespace {

EM_JS(char*, page_cloud_read, (const char* cls, const char* id),
      { return stringToNewUTF8(Module.wj_cloud_read(UTF8ToString(cls), UTF8ToString(id))); });
EM_JS(void, page_cloud_change, (const char* kind, const char* cls, const char* id, const char* a, const char* b), {
    Module.wj_cloud_change(UTF8ToString(kind), UTF8ToString(cls), UTF8ToString(id), UTF8ToString(a), UTF8ToString(b));
});

cloud_value from_json(const nlohmann::json& v) {
    if (v.is_number_integer()) {
        return v.get<std::int64_t>();
    }
    if (v.is_number()) {
        return v.get<double>();
    }
    if (v.is_string()) {
        return v.get<std::string>();
    }
    return std::monostate{};
}

std::string to_json(const std::map<std::string, std::int64_t>& values) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : values) {
        j[k] = v;
    }
    return j.dump();
}

class browser_cloud_backend : public cloud_backend {
public:
    explicit browser_cloud_backend(std::string old_file) : old_file_(std::move(old_file)) {}

    cloud_fields read(const std::string& class_name, const secret& object_id) override {
        refuse_when_given_up();
        char* text = page_cloud_read(class_name.c_str(), object_id.reveal().c_str());
        const auto j = nlohmann::json::parse(text ? text : "{}", nullptr, false);
        std::free(text);
        cloud_fields out;
        if (j.is_object()) {
            for (const auto& [name, value] : j.items()) {
                out.emplace(name, from_json(value));
            }
        }
        if (out.empty()) {
            out = take_old_record(class_name, object_id);
        }
        return found_or_fail(std::move(out), class_name);
    }

    void add(const std::string& class_name, const secret& object_id,
             const std::map<std::string, std::int64_t>& amounts) override {
        refuse_when_given_up();
        if (!amounts.empty()) {
            page_cloud_change("add", class_name.c_str(), object_id.reveal().c_str(), to_json(amounts).c_str(), "{}");
        }
    }

    void put(const std::string& class_name, const secret& object_id, const std::map<std::string, std::int64_t>& values,
             const std::map<std::string, std::int64_t>& defaults) override {
        refuse_when_given_up();
        page_cloud_change("put", class_name.c_str(), object_id.reveal().c_str(), to_json(values).c_str(),
                          to_json(defaults).c_str());
    }

    void give_up() override { given_up_ = true; }
    std::string describe() const override { return "the browser's IndexedDB"; }

private:
    void refuse_when_given_up() const {
        if (given_up_) {
            throw cloud_failure("cloud store: given up, the game is closing");
        }
    }

    // A record only an earlier build's page holds (its SQLite file, laid out by the page) moves
    // here once, its integer fields as they were.
    cloud_fields take_old_record(const std::string& class_name, const secret& object_id) {
        std::error_code ec;
        if (old_file_.empty() || !std::filesystem::exists(old_file_, ec)) {
            return {};
        }
        cloud_fields old;
        try {
            old = make_sqlite_cloud_backend(old_file_, 0.0)->read(class_name, object_id);
        } catch (const cloud_failure&) {
            return {};
        }
        std::map<std::string, std::int64_t> ints;
        for (const auto& [name, value] : old) {
            if (const auto* i = std::get_if<std::int64_t>(&value)) {
                ints.emplace(name, *i);
            }
        }
        put(class_name, object_id, {}, ints);
        return old;
    }

    std::string old_file_;
    std::atomic<bool> given_up_{false};
};

} // namespace

std::unique_ptr<cloud_backend> make_browser_cloud_backend(const std::string& old_file) {
    return std::make_unique<browser_cloud_backend>(old_file);
}

} // namespace wj
