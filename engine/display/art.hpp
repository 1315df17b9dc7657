#pragma once
// The game's art, drawn in code from assets/art/sprites.json: each art is a list of flat shapes
// (signed-distance circles, ellipses, boxes, polygons, strokes, and text in the game's font),
// rasterised with smooth edges at the window's resolution.

#include "platform/math.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

namespace wj {

class font_set;

enum class shape_kind : std::uint8_t { circle, ellipse, box, polygon, stroke, text };

/// One shape of an art, in world units about the art's centre, y up.
struct art_shape {
    shape_kind kind = shape_kind::circle;
    vec2 at;
    float radius = 0.5f;      // circle
    vec2 radii{0.5f, 0.5f};   // ellipse
    vec2 size{1.0f, 1.0f};    // box
    float corner = 0.0f;      // box: radius of its rounded corners
    std::vector<vec2> points; // polygon corners; stroke path
    float width = 0.1f;       // stroke thickness
    float angle = 0.0f;       // degrees about `at`, counter-clockwise (ellipse, box)
    /// Above 0: only a band of this thickness along the shape's edge is drawn.
    float ring = 0.0f;
    /// Keeps only the part of the shape on one side of a line (world units in the art).
    std::optional<float> keep_above, keep_below, keep_left, keep_right;
    colour fill{};
    float outline = 0.0f; // thickness of a border drawn around the shape
    colour outline_colour{0.0f, 0.0f, 0.0f, 1.0f};
    std::string text;    // text: its content
    float height = 0.5f; // text: font size in world units
    bool bold = true;    // text
};

struct art_definition {
    std::string name;
    /// The world size the art is drawn for; its texture covers exactly this.
    vec2 size{1.0f, 1.0f};
    std::vector<art_shape> shapes;
};

/// Straight-alpha pixels, 0xAARRGGBB, rows from the top.
struct art_pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

/// Reads the definitions in a file; throws display_error naming the file, the art and the shape.
std::vector<art_definition> read_art_file(const std::string& path);
std::vector<art_definition> parse_art(const std::string& text, const std::string& path);

/// Draws one art at `pixels_per_unit`. Text shapes need `fonts`.
art_pixels rasterise(const art_definition& art, float pixels_per_unit, font_set* fonts);

/// An art's texture holds only the part of the art that has any ink: the rest would be blended
/// for nothing. `part` is where that lies in the whole art, in fractions of its width and height
/// from the top left.
struct art_texture {
    SDL_Texture* texture = nullptr;
    float scale = 1.0f; // resolution as a multiple of the view's
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 1.0f;
    float v1 = 1.0f;
};

/// Every art as a texture of one renderer, made at the resolution it is drawn at.
class art_library {
public:
    art_library(std::vector<art_definition> definitions, font_set& fonts);
    ~art_library();
    art_library(const art_library&) = delete;
    art_library& operator=(const art_library&) = delete;

    const art_definition* find(std::string_view name) const;
    /// Sets the renderer and resolution the arts are made for; textures made for another are
    /// dropped, to be made again when next drawn.
    void prepare(SDL_Renderer* target, float pixels_per_unit);
    /// The art's texture, made on first use, sharp enough to be drawn `magnification` times its
    /// own size; null for an unknown name.
    const art_texture* texture(std::string_view name, float magnification = 1.0f);
    /// How many times an art has been rasterised (launch and resize cost).
    std::size_t rasterisations() const { return rasterisations_; }

private:
    art_texture make(const art_definition& def, float scale);

    std::map<std::string, art_definition, std::less<>> definitions_;
    std::map<std::string, art_texture, std::less<>> made_;
    font_set& fonts_;
    SDL_Renderer* target_ = nullptr;
    float pixels_per_unit_ = 0.0f;
    std::size_t rasterisations_ = 0;
};

} // namespace wj
