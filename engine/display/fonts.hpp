#pragma once
// The game's two faces, DejaVu Sans and DejaVu Sans Bold, rendered through SDL_ttf.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Surface;

namespace wj {

/// Coverage of rendered text, 0 to 255 a pixel, row by row from the top.
struct glyph_coverage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> alpha;
};

class font_set {
public:
    /// Looks for each face under ASSETS/art/fonts, then where fonts-dejavu-core puts it; throws
    /// display_error naming the face and the places searched.
    explicit font_set(const std::string& assets_dir);
    ~font_set();
    font_set(const font_set&) = delete;
    font_set& operator=(const font_set&) = delete;

    /// White text on transparent, straight alpha, ARGB8888; lines split at '\n' are aligned
    /// by `align` (-1 left, 0 centre, 1 right). `px` is the font size in pixels. The caller
    /// frees the surface. Null for empty text.
    SDL_Surface* render(std::string_view text, bool bold, int px, int align = 0);
    /// The same text's coverage, `outline_px` thicker on every side when above 0.
    glyph_coverage coverage(std::string_view text, bool bold, int px, int outline_px = 0);
    /// The font size whose lines are `line_height` pixels apart.
    int size_for_line_height(float line_height, bool bold) const;
    /// Width and height the text takes at that size, in pixels.
    std::pair<int, int> measure(std::string_view text, bool bold, int px);

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

} // namespace wj
