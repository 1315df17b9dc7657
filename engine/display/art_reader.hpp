#pragma once
// Reading the art's definitions from their JSON file.

#include "engine/display/art.hpp"

#include <string>
#include <vector>

namespace wj {

/// Reads the definitions in a file; throws display_error naming the file, the art and the shape.
std::vector<art_definition> read_art_file(const std::string& path);
std::vector<art_definition> parse_art(const std::string& text, const std::string& path);

} // namespace wj
