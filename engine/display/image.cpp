/*
 * Moves whole pictures between memory and PNG files through libpng's simplified API, with failures
 * thrown as display_error. Writing packs the pixels down to RGB first; reading has libpng expand
 * whatever the file holds to RGBA.
 */
#include "engine/display/image.hpp"

#include "engine/display/view.hpp"

#include <png.h>

#include <cstring>

namespace wj {

void write_png(const std::string& path, const rgba_image& image) {
    // The byte count must match the size exactly, since the loop and libpng below rely on it: a 2
    // by 2 picture needs 16 bytes and is written from 12.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
        throw display_error(path + ": no picture to write");
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    // libpng refuses a struct whose version is not set, and expects the rest zeroed.
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    // The screen is opaque: keep the colour, drop the alpha channel on the way out.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
    for (std::size_t i = 0, j = 0; i < image.rgba.size(); i += 4, j += 3) {
        rgb[j] = image.rgba[i];
        rgb[j + 1] = image.rgba[i + 1];
        rgb[j + 2] = image.rgba[i + 2];
    }
    png.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        const std::string why = png.message;
        png_image_free(&png);
        throw display_error(path + ": cannot be written: " + why);
    }
}

rgba_image read_png(const std::string& path) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        throw display_error(path + ": not a readable PNG: " + png.message);
    }
    // Must be set before PNG_IMAGE_SIZE, which counts bytes from the format: 3 by 2 pixels in RGBA
    // take 24. A file without alpha reads as 255 there.
    png.format = PNG_FORMAT_RGBA;
    rgba_image out;
    out.width = static_cast<int>(png.width);
    out.height = static_cast<int>(png.height);
    out.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, out.rgba.data(), 0, nullptr)) {
        const std::string why = png.message;
        png_image_free(&png);
        throw display_error(path + ": cannot be decoded: " + why);
    }
    return out;
}

} // namespace wj
