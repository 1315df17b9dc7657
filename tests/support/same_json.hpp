#pragma once
// Whether two JSON trees are the same to the last number's kind: json's own == holds 1, 1u and
// 1.0 equal, where a reader that is to stand in for the parser must give the same kind.

#include <nlohmann/json.hpp>

#include <string>

namespace wj::testing {

/// Where and how `a` and `b` first differ, as "at /PATH/: ..."; empty when they are the same.
inline std::string json_tree_difference(const nlohmann::json& a, const nlohmann::json& b, const std::string& at = "/") {
    if (a.type() != b.type()) {
        return "at " + at + ": " + a.type_name() + " " + a.dump() + " against " + b.type_name() + " " + b.dump();
    }
    if (a.is_object() || a.is_array()) {
        if (a.size() != b.size()) {
            return "at " + at + ": " + std::to_string(a.size()) + " against " + std::to_string(b.size());
        }
        if (a.is_array()) {
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (std::string d = json_tree_difference(a[i], b[i], at + std::to_string(i) + "/"); !d.empty()) {
                    return d;
                }
            }
            return {};
        }
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end()) {
                return "at " + at + ": no key " + it.key();
            }
            if (std::string d = json_tree_difference(it.value(), *other, at + it.key() + "/"); !d.empty()) {
                return d;
            }
        }
        return {};
    }
    return a == b ? std::string() : "at " + at + ": " + a.dump() + " against " + b.dump();
}

} // namespace wj::testing
