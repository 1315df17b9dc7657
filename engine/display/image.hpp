#pragma once
// Pictures as plain bytes, and PNG files of them (the screenshots).

#include <cstdint>
#include <string>
#include <vector>

namespace wj {

/// Rows from the top, four bytes a pixel: red, green, blue, alpha.
struct rgba_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    struct pixel {
        std::uint8_t r, g, b, a;
    };
    pixel at(int x, int y) const {
        const std::size_t i =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

/// Writes an opaque PNG; throws display_error naming the file.
void write_png(const std::string& path, const rgba_image& image);
/// Reads any PNG as RGBA; throws display_error naming the file.
rgba_image read_png(const std::string& path);

} // namespace wj
