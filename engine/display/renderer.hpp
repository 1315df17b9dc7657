#pragma once
// Draws a world through its main camera: the camera's background, then every visible sprite,
// line and text by sorting order, then the top layer's cards above everything.

#include "engine/display/art_blend.hpp"
#include "engine/display/image.hpp"
#include "engine/display/text_cache.hpp"
#include "engine/display/top_layer.hpp"
#include "engine/display/view.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Renderer;
struct SDL_FRect;
struct SDL_Rect;
struct SDL_Texture;
struct SDL_Vertex;
struct SDL_Color;
struct SDL_Surface;

namespace wj {

class world;
class sprite;
class line_display;
class text_display;
class art_library;
class font_set;
struct art_texture;
class turned_blend;
class web_batch;

/// What a renderer draws with that is read from the assets folder before it has anything to
/// draw into: the fonts, the art's definitions and the texts' cache. A window reads them while
/// its video is still starting.
struct renderer_assets {
    renderer_assets();
    ~renderer_assets();
    renderer_assets(renderer_assets&&) noexcept;
    renderer_assets& operator=(renderer_assets&&) noexcept;

    std::unique_ptr<font_set> fonts;
    std::unique_ptr<art_library> art;
    std::unique_ptr<text_cache> texts;
};

/// Reads ASSETS/art/sprites.json and the fonts; throws display_error when either is missing or
/// malformed.
renderer_assets read_renderer_assets(const std::string& assets_dir);

class renderer {
public:
    /// Draws into `target`, which stays the caller's, with the assets read from `assets_dir`
    /// (read_renderer_assets). `picture` is the surface a software renderer made with
    /// SDL_CreateSoftwareRenderer draws into (a window's own is found from the window).
    renderer(SDL_Renderer* target, const std::string& assets_dir, SDL_Surface* picture = nullptr);
    /// The same with the assets read beforehand.
    renderer(SDL_Renderer* target, renderer_assets assets, SDL_Surface* picture = nullptr);
    ~renderer();
    renderer(const renderer&) = delete;
    renderer& operator=(const renderer&) = delete;

    /// Draws one picture of `w` (without presenting it).
    void draw(const world& w, const std::vector<top_layer_card>& cards = {});
    /// The mapping of the last draw, which input uses to turn pixels into world points.
    const view& last_view() const { return view_; }
    /// Where the top card's close control was drawn, in output pixels.
    std::optional<pixel_rect> close_control() const { return close_; }
    /// The picture drawn so far.
    rgba_image read_pixels() const;

    /// Whether the software renderer's picture is drawn the quicker way that gives the same
    /// pixels: texts from textures trimmed to their ink, turned art blended by our own routine.
    /// On by default on SDL's software renderer; off draws all through SDL (another renderer
    /// samples between pixels, so there it stays off).
    void set_same_pixels_quicker(bool on) { quicker_ = on && software_; }

    /// The next picture's background filled into this one's pixels, for the thread that shows
    /// this picture to run once it is shown, before the next draw; that draw then leaves the
    /// background as it finds it, when it is the same. Null when there is none to fill: SDL
    /// draws the picture, or bars lie beside it.
    std::function<void()> background_ahead();

    art_library& art() { return *art_; }
    const text_cache& texts() const { return *texts_; }

private:
    void draw_sprite(const sprite& s);
    void draw_line(const line_display& l);
    void draw_text(const text_display& t);
    void draw_art(const sprite& s, std::string_view art, const colour& tint);
    void draw_cards(const std::vector<top_layer_card>& cards);
    void draw_strip(const top_layer_card& card);
    void draw_cover(const top_layer_card& card);
    void draw_line_of_text(const std::string& text, float height_px, float centre_x, float centre_y, float max_width,
                           const SDL_Color& col);
    /// Draws the inked part of an art where the whole art would cover `whole`.
    void copy_part(const art_texture& t, const SDL_FRect& whole);
    /// Copies a whole art texture onto `dst`, tinted by `col`.
    void copy_art(const art_texture& t, const SDL_FRect& dst, const SDL_Color& col);
    /// Blends a turned art into the picture with our own routine; false where SDL must draw it.
    bool blend_turned(const art_texture& t, const SDL_Vertex* v);
    /// Blends a text's copy in a modulated colour with our own routine; false where SDL must.
    /// `prepared`: whether the text's pixels are already prepared for `c`, made so here.
    bool blend_text(const text_cache::drawn& d, const SDL_FRect& whole, const SDL_Color& c, bool& prepared);
    /// Copies an upright art onto `at` (whole pixels) with our own routine; false where SDL must.
    /// `stretched_whole`: SDL stretches the whole art to that size, as a kept copy has it.
    bool blend_upright(const art_texture& t, const SDL_Rect& at, const SDL_Color& col, bool stretched_whole);
    /// Copies an upright mirrored art from a kept mirrored copy; false where SDL must draw it.
    bool copy_mirrored(const art_texture& t, const SDL_Vertex* v);
    /// The picture our own routines write into, with all SDL was asked to draw on it so far;
    /// null where they cannot (SDL draws there, or scales or moves what it draws).
    SDL_Surface* drawn_picture();
    /// Fills `r` in `c`, blended, with our own routine where it can (`blend_fill`), else by SDL.
    void fill_rect(const SDL_FRect& r, const SDL_Color& c);
    /// Blends `c` over `r` as SDL's blended fill does; false where SDL must.
    bool blend_fill(const SDL_FRect& r, const SDL_Color& c);
    /// Fills `r` with the opaque colour `c` as SDL fills without blending; false where SDL must.
    bool fill_picture(const SDL_Rect& r, const SDL_Color& c);
    /// Whether the picture's `area` is already filled with `c` by background_ahead(); notes the
    /// fill for the next picture's.
    bool background_filled_ahead(const SDL_Rect& area, const SDL_Color& c);
    void choose_page_drawing();
    void finish_page_drawing(const world& w, const std::vector<top_layer_card>& cards);
    void warn_once(const std::string& what);
    SDL_Texture* feather();

    SDL_Renderer* target_;
    std::unique_ptr<font_set> fonts_;
    std::unique_ptr<art_library> art_;
    std::unique_ptr<text_cache> texts_;
    view view_;
    std::optional<pixel_rect> close_;
    std::set<std::string> warned_;
    SDL_Texture* feather_ = nullptr;
    // The feather's texels, which our own routine reads as SDL reads the texture's.
    std::array<std::uint32_t, 16> feather_texels_{};
    bool software_ = false;
    bool quicker_ = false;
    SDL_Surface* picture_ = nullptr;
    std::unique_ptr<turned_blend> turned_;
    // The page's own batched drawing; null where SDL draws.
    std::unique_ptr<web_batch> batch_;
    // Kept between draws so a steady frame allocates nothing for its lines.
    std::vector<SDL_Vertex> line_vertices_;
    std::vector<int> line_indices_;
    // A text's pixels prepared for the colour it is being blended in.
    std::vector<std::uint32_t> text_pixels_;
    // A background filled into the picture: the one this draw filled, and the one filled ahead
    // for the next (by the thread that shows the picture, which the next draw waits for).
    struct background_fill {
        SDL_Surface* picture = nullptr;
        const void* pixels = nullptr;
        int w = 0;
        int h = 0;
        int pitch = 0;
        // The part filled: the whole picture.
        int area_w = 0;
        int area_h = 0;
        std::uint32_t pixel = 0;
        bool operator==(const background_fill&) const = default;
    };
    std::optional<background_fill> last_background_;
    std::optional<background_fill> filled_ahead_;
    // The output and the clip of the picture being drawn, in output pixels.
    int output_w_ = 0;
    int output_h_ = 0;
    copy_place clip_;
};

} // namespace wj
