#pragma once
// The persistent key-value store of integers. Writes are kept in memory and reach permanent
// storage on save, and by themselves within a second.

#include <string_view>

namespace wj {

int store_get_int(std::string_view key, int fallback);
void store_set_int(std::string_view key, int value);
void store_save();

} // namespace wj
