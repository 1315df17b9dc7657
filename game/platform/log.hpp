#pragma once
// The engine's log: information-level lines.

#include <string_view>

namespace wj {

void log_info(std::string_view text);

} // namespace wj
