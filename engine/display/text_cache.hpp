#pragma once
// Texts as textures: a text display is rendered again only when its content (its revision) or
// its size on screen changes; its colour is applied when it is drawn.

#include "game/platform/scene_graph.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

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
        int width = 0;
        int height = 0;
    };
    /// The white texture of the text at `px` pixels a line; empty for an empty text.
    drawn get(SDL_Renderer* target, const text_display& t, int px);
    /// The same for a text that belongs to no entity (the title of a card on the top layer).
    drawn get_loose(SDL_Renderer* target, const std::string& text, int px);
    /// Frees the textures of texts not asked for since the last sweep.
    void sweep();
    /// Drops everything (the renderer changed).
    void clear();
    /// How many times a text has been rendered.
    std::size_t renders() const { return renders_; }

private:
    struct entry {
        drawn d;
        std::uint32_t revision = 0;
        int px = 0;
        bool used = true;
    };
    drawn render(SDL_Renderer* target, entry& e, const std::string& text, int px, int align);

    font_set& fonts_;
    std::map<std::pair<entity_id, const text_display*>, entry> by_display_;
    std::map<std::pair<std::string, int>, entry> loose_;
    std::size_t renders_ = 0;
};

} // namespace wj
