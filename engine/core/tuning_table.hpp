#pragma once
// The tuning file of the assets (tuning.json): every number a designer tunes, by name, each with
// the range it may take and the rules that tie some of them together. A run may change values
// by name (--set NAME=VALUE); a value out of its range, an unknown name or a broken rule is
// refused with what and where.

#include "game/platform/tuning.hpp"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wj {

class tuning_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One tuned number, as the table holds it.
struct tuning_parameter {
    std::string_view name;
    double value;
    double lowest; // the range, both ends included
    double highest;
    bool whole; // a whole number (a score), else any decimal in range
};

class tuning_table {
public:
    /// Reads PATH; every parameter must be there once, each in its range, and the rules must
    /// hold. Throws tuning_error "PATH:LINE:COLUMN: reason" (or "PATH: reason").
    static tuning_table load(const std::string& path);

    /// Every parameter in the order of the list, with the value in force.
    std::vector<tuning_parameter> parameters() const;
    /// Changes one value from its text ("NAME=VALUE" pieces); throws tuning_error naming the
    /// parameter and its range, or, for a name not known, every name that is. The rules between
    /// parameters are checked by check_rules(), once every change is made.
    void set(std::string_view name, std::string_view text);
    /// Throws tuning_error naming the first rule that does not hold.
    void check_rules() const;
    const tuning& values() const { return values_; }

private:
    tuning values_{};
};

/// Applies "NAME=VALUE" changes in order, then checks the rules; throws tuning_error.
void apply_changes(tuning_table& table, const std::vector<std::string>& changes);

} // namespace wj
