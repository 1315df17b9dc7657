#pragma once
// The fields of one line of the report's CSV files (none of the fields the tests read is quoted).

#include <sstream>
#include <string>
#include <vector>

namespace wj::testing {

inline std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream s(line);
    std::string field;
    while (std::getline(s, field, ',')) {
        out.push_back(field);
    }
    return out;
}

} // namespace wj::testing
