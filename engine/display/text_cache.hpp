#pragma once
// Texts as textures: a text display is rendered again only when its content (its revision) or
// its size on screen changes; its colour is applied when it is drawn. Where copies land on whole
// pixels (SDL's software renderer), a text's texture keeps only its inked part: the clear rows
// above and below the letters would be blended for nothing, on every copy of an outline too.

#include "engine/display/art_blend.hpp"
#include "game/platform/scene_graph.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

namespace wj {

class font_set;
class text_display;

class text_cache {
public:
    text_cache(font_set& fonts) : fonts_(fonts) {}
    ~text_cache();
    text_cache(const text_cache&) = delete;
    text_cache& operator=(const text_cache&) = delete;

    struct drawn {
        SDL_Texture* texture = nullptr;
        // The whole text's size, which places it.
        int width = 0;
        int height = 0;
        // Where the texture lies in the whole text, and its size: the whole text unless trimmed.
        int ink_x = 0;
        int ink_y = 0;
        int ink_w = 0;
        int ink_h = 0;
        bool trimmed() const { return ink_w != width || ink_h != height; }
        // The texture's own pixels (ARGB, `ink_w` by `ink_h`) and each row's inked columns, where
        // our own routine may blend them (see `get`, `get_loose`); null otherwise.
        const std::uint32_t* pixels = nullptr;
        const ink_row* rows = nullptr;
    };
    /// The white texture of the text at `px` pixels a line, trimmed to its ink when `trim`; empty
    /// for an empty text, and without a texture for a text with no ink at all.
    drawn get(SDL_Renderer* target, const text_display& t, int px, bool trim = false);
    /// The same for a text that belongs to no entity (the title of a card on the top layer), never
    /// trimmed, its pixels kept when `keep_pixels` (a trimmed text's always are).
    drawn get_loose(SDL_Renderer* target, const std::string& text, int px, bool keep_pixels = false);
    /// Frees the textures of texts not asked for since the last sweep.
    void sweep();
    /// Drops everything (the renderer changed).
    void clear();
    /// How many times a text has been rendered.
    std::size_t renders() const { return renders_; }

private:
    struct entry {
        drawn d;
        std::vector<std::uint32_t> pixels;
        std::vector<ink_row> rows;
        std::uint32_t revision = 0;
        int px = 0;
        bool trim = false;
        bool used = true;
    };
    drawn render(SDL_Renderer* target, entry& e, const std::string& text, int px, int align, bool trim,
                 bool keep_pixels);

    font_set& fonts_;
    std::map<std::pair<entity_id, const text_display*>, entry> by_display_;
    std::map<std::pair<std::string, int>, entry> loose_;
    std::size_t renders_ = 0;
};

} // namespace wj
