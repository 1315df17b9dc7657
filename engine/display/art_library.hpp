#pragma once
// Every art as a texture of one renderer, made ahead of its first draw or at it.

#include "engine/display/art.hpp"
#include "engine/display/art_blend.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

namespace wj {

class font_set;
class art_ahead;
struct inked_pixels;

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
    // The texture's own pixels (ARGB, `width` by `height`), kept to stretch copies from.
    std::vector<std::uint32_t> ink;
    // Each row's inked columns of `ink`, so that a copy passes over the clear ones.
    std::vector<ink_row> ink_rows;
    int width = 0;
    int height = 0;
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
    /// How many times an art's texture has been made (launch and resize cost), rasterised at
    /// its draw or taken from what was made ahead.
    std::size_t rasterisations() const { return rasterisations_; }

    /// From the second picture on, every art is rasterised ahead of its first draw on a thread
    /// of its own, with fonts of its own from under `assets_dir`, and each art drawn is made
    /// ahead once more at the next size up, which a growing sprite reaches. A draw takes what
    /// was made ahead for it, the same pixels it would have made itself. An empty `assets_dir`
    /// makes none ahead.
    void make_ahead(std::string assets_dir);
    /// Returns once every art asked ahead so far has been made.
    void wait_for_ahead();
    /// Stops the thread that makes arts ahead, waiting for the art it is making; later draws make
    /// their arts themselves.
    void stop_making_ahead();
    /// How many of those were taken from what was made ahead.
    std::size_t taken_ahead() const { return taken_ahead_; }

    /// On SDL's software renderer, `t` stretched to exactly `w` by `h` pixels, the way SDL's own
    /// stretch makes it, for a copy that needs no stretching; null when there is none to give (another
    /// renderer, or a size not asked for twice in a row). Mirrored left to right (`mirror_x`) or
    /// upside down (`mirror_y`) after the stretch, as SDL mirrors a flipped copy.
    SDL_Texture* stretched(const art_texture& t, int w, int h, bool mirror_x = false, bool mirror_y = false);
    /// The same as pixels for our own copy to blend; none (no pixels) for a size not asked for
    /// twice in a row.
    art_source stretched_pixels(const art_texture& t, int w, int h, bool mirror_x = false, bool mirror_y = false);
    /// How many stretched copies have been made.
    std::size_t copies_made() const { return copies_made_; }

private:
    /// The art at `scale`, taken from what was made ahead or rasterised now.
    art_texture make(const art_definition& def, float scale);
    art_texture upload(const art_definition& def, float scale, const inked_pixels& inked);
    void ask_ahead(const art_definition& def, float scale);
    void ask_next_size(const art_definition& def, float scale);
    void drop(const art_texture& t);
    SDL_Texture* make_copy(const art_texture& t, int w, int h, bool mirror_x, bool mirror_y);
    std::vector<std::uint32_t> sized_pixels(const art_texture& t, int w, int h, bool mirror_x, bool mirror_y) const;

    // A copy of one texture at one size. Made on the second draw at that size: a sprite that
    // grows frame by frame would otherwise make one every frame for nothing.
    struct sized_copy {
        int w = 0;
        int h = 0;
        bool mirror_x = false;
        bool mirror_y = false;
        // Kept as a texture for SDL to blend, or as pixels for our own copy.
        bool as_pixels = false;
        SDL_Texture* texture = nullptr;
        std::vector<std::uint32_t> pixels;
        std::vector<ink_row> rows;
        std::uint64_t last_draw = 0;
    };
    /// The copy of `t` at that size, drawn now; null when first asked for, only noted then.
    sized_copy* sized(const art_texture& t, int w, int h, bool mirror_x, bool mirror_y, bool as_pixels);

    std::map<std::string, art_definition, std::less<>> definitions_;
    std::map<std::string, art_texture, std::less<>> made_;
    font_set& fonts_;
    SDL_Renderer* target_ = nullptr;
    float pixels_per_unit_ = 0.0f;
    std::size_t rasterisations_ = 0;
    bool software_ = false;
    std::uint64_t draws_ = 0;
    std::size_t copies_made_ = 0;
    std::map<const SDL_Texture*, std::vector<sized_copy>> sized_;
    std::string ahead_dir_;
    std::unique_ptr<art_ahead> ahead_;
    std::size_t taken_ahead_ = 0;
};

} // namespace wj
