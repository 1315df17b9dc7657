#pragma once
// The page's own way to put a picture on its WebGL canvas: the renderer's fills, copies and
// triangles gathered into one vertex buffer, uploaded once a picture, and drawn in one call for
// each run of draws that share a texture, a blend mode and a clip. The pixels are the same as SDL's
// renderer gives on the same canvas: the same corners, texture coordinates, colours, shaders,
// blending and filtering, in the same order; only the calls around them are fewer.

#include <memory>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_FRect;
struct SDL_Vertex;

namespace wj {

class web_batch {
public:
    virtual ~web_batch() = default;

    /// A rectangle in the renderer's draw colour and blend mode, within its clip.
    virtual void fill(const SDL_FRect& r) = 0;
    /// `t` stretched over `dst`, tinted by its colour and alpha modulation, in its blend mode.
    virtual void copy(SDL_Texture* t, const SDL_FRect& dst) = 0;
    /// Triangles as SDL's geometry takes them: `t` may be null (a plain colour), `indices` may be
    /// null (the vertices in threes).
    virtual void triangles(SDL_Texture* t, const SDL_Vertex* vertices, int count, const int* indices,
                           int index_count) = 0;
    /// The whole canvas in the renderer's draw colour.
    virtual void clear() = 0;
    /// Draws everything asked for so far: before the picture is shown or read, and before any
    /// texture it uses may go.
    virtual void finish() = 0;
    /// SDL's renderer is about to draw on the same context: the GL state it keeps is given back to
    /// it now and after every picture from here on.
    virtual void let_sdl_draw() = 0;

    /// Whether the page asked to see the next picture drawn both ways, through the batches and
    /// through SDL, compared pixel by pixel (tests/web/page_test.js); `tell_check` answers it.
    virtual bool check_asked() const = 0;
    virtual void tell_check(long differing, long pixels) = 0;
};

/// The page's batches for `target`; null where they cannot draw the same pixels as SDL (a renderer
/// other than WebGL's, or one drawing scaled or into a texture), and SDL draws.
std::unique_ptr<web_batch> make_web_batch(SDL_Renderer* target);

} // namespace wj
