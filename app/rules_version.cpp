#include "app/rules_version.hpp"

#include "engine/core/json_file.hpp"
#include "engine/core/trace.hpp"
#include "engine/core/tuning_table.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

namespace wj {

namespace {

struct fnv1a {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    void add(std::string_view bytes) {
        for (unsigned char c : bytes) {
            h = (h ^ c) * 0x100000001b3ULL;
        }
        // A separator, so "ab"+"c" and "a"+"bc" differ.
        h = (h ^ 0xffu) * 0x100000001b3ULL;
    }
};

// Comments explain the data to whoever edits it; they shape nothing.
void drop_comments(nlohmann::json& value) {
    if (value.is_object()) {
        value.erase("comment");
    }
    if (value.is_structured()) {
        for (auto& child : value) {
            drop_comments(child);
        }
    }
}

} // namespace

std::string rules_version(const std::string& assets_dir, const tuning_table& tuning) {
    fnv1a digest;
    // Each tuned number as the game reads it (a float's shortest text, a score in digits), under
    // its name: the same value digests the same wherever the table reads it from.
    digest.add("tuning");
    for (const tuning_parameter& p : tuning.parameters()) {
        digest.add(p.name);
        digest.add(p.whole ? std::to_string(static_cast<long long>(p.value)) : float_text(static_cast<float>(p.value)));
    }
    // The scene data that shapes play: every entity, collider, template and field value. The
    // art and the sounds only show and sound, so they are left out.
    std::vector<std::string> files;
    for (const char* folder : {"scenes", "templates"}) {
        const std::filesystem::path dir = std::filesystem::path(assets_dir) / folder;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            if (entry.path().extension() == ".json") {
                files.push_back(std::string(folder) + "/" + entry.path().filename().string());
            }
        }
    }
    std::sort(files.begin(), files.end());
    for (const std::string& name : files) {
        const std::string path = assets_dir + "/" + name;
        const std::string text = read_file_text(path, json_file_limit);
        nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
        if (value.is_discarded()) {
            throw json_file_error(path + ": is not JSON");
        }
        drop_comments(value);
        digest.add(name);
        digest.add(value.dump());
    }
    char text[48];
    std::snprintf(text, sizeof text, "%d-%016llx", rules_code_version, static_cast<unsigned long long>(digest.h));
    return text;
}

std::string shipped_rules_version(const std::string& assets_dir) {
    return rules_version(assets_dir, tuning_table::load(assets_dir + "/tuning.json"));
}

} // namespace wj
