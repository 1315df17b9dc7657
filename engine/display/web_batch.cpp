#include "engine/display/web_batch.hpp"

#include <GLES2/gl2.h>
#include <SDL.h>
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace wj {

namespace {

// The shaders of SDL's WebGL renderer, word for word in what they compute, so that a pixel comes
// out the same: a position through the canvas's projection, a texture sampled at full precision
// where the fragment stage has it, the colour multiplied in last.
constexpr const char* vertex_source = R"(uniform mat4 u_projection;
attribute vec2 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
varying vec2 v_texCoord;
varying vec4 v_color;
void main()
{
    v_texCoord = a_texCoord;
    gl_Position = u_projection * vec4(a_position, 0.0, 1.0);
    gl_PointSize = 1.0;
    v_color = a_color;
}
)";
constexpr const char* fragment_precision = R"(#ifdef GL_FRAGMENT_PRECISION_HIGH
#define TEXCOORD_PRECISION highp
#else
#define TEXCOORD_PRECISION mediump
#endif
precision mediump float;
)";
constexpr const char* solid_source = R"(varying mediump vec4 v_color;
void main()
{
    gl_FragColor = v_color;
}
)";
// A texture's texels as the GL holds them; SWAP and OPAQUE make them the canvas's RGBA. Its sampler
// stays on texture unit 0, where a linked program's uniforms start.
constexpr const char* texture_source = R"(uniform sampler2D u_texture;
varying mediump vec4 v_color;
varying TEXCOORD_PRECISION vec2 v_texCoord;
void main()
{
    mediump vec4 texel = texture2D(u_texture, v_texCoord);
    gl_FragColor = texel;
#ifdef SWAP
    gl_FragColor.r = texel.b;
    gl_FragColor.b = texel.r;
#endif
#ifdef OPAQUE
    gl_FragColor.a = 1.0;
#endif
    gl_FragColor *= v_color;
}
)";

// The attribute slots SDL's renderer uses, so that its draws and ours leave each other's arrays
// as each expects them.
constexpr GLuint at_position = 0;
constexpr GLuint at_colour = 1;
constexpr GLuint at_texcoord = 2;

// The programs: a plain colour, and a texture in each pixel layout SDL's WebGL renderer makes.
enum class shading : std::uint8_t { solid, abgr, argb, rgb, bgr, count };

shading shading_of(std::uint32_t format) {
    switch (format) {
    case SDL_PIXELFORMAT_ARGB8888:
        return shading::argb;
    case SDL_PIXELFORMAT_ABGR8888:
        return shading::abgr;
    case SDL_PIXELFORMAT_RGB888:
        return shading::rgb;
    case SDL_PIXELFORMAT_BGR888:
        return shading::bgr;
    default:
        return shading::count;
    }
}

// A shader handed to the GL to compile. Its result is asked for only when the program is first
// used: asking at once would wait for the compiler, which otherwise works while the page starts.
GLuint compile(GLenum kind, const std::vector<const char*>& parts) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, static_cast<GLsizei>(parts.size()), parts.data(), nullptr);
    glCompileShader(s);
    return s;
}

// Where a draw's pixels can lie: the box of its corners, a pixel wider on every side.
struct reach {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;

    bool meets(const reach& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    void take_in(const reach& o) {
        x0 = std::min(x0, o.x0);
        y0 = std::min(y0, o.y0);
        x1 = std::max(x1, o.x1);
        y1 = std::max(y1, o.y1);
    }
};

reach reach_of(const std::vector<SDL_Vertex>& v) {
    reach r{v[0].position.x, v[0].position.y, v[0].position.x, v[0].position.y};
    for (const SDL_Vertex& x : v) {
        r.take_in({x.position.x, x.position.y, x.position.x, x.position.y});
    }
    return {r.x0 - 1.0f, r.y0 - 1.0f, r.x1 + 1.0f, r.y1 + 1.0f};
}

// How a run draws: the same in each of its draws.
struct way {
    SDL_Texture* texture = nullptr;
    shading shade = shading::solid;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    bool clipped = false;
    SDL_Rect clip{};

    bool operator==(const way& o) const {
        return texture == o.texture && shade == o.shade && blend == o.blend && clipped == o.clipped &&
               (!clipped || std::memcmp(&clip, &o.clip, sizeof clip) == 0);
    }
};

// Draws made in one call, or a clear.
struct run {
    way how;
    std::vector<SDL_Vertex> vertices;
    reach covers;
    int first = 0;
    bool clear = false;
    SDL_Color colour{};
};

// How far back a draw looks for a run to join: enough for the sprites that alternate on screen
// (a ring's two halves, a coin and its glint), few enough that a long frame costs little.
constexpr std::size_t look_back = 24;

// The GL state SDL's renderer keeps track of, held while our picture is drawn.
struct held_state {
    GLint program = 0;
    GLint buffer = 0;
    GLboolean blend = GL_FALSE;
    std::array<GLint, 6> blend_terms{};
    GLboolean scissor = GL_FALSE;
    std::array<GLint, 4> scissor_box{};
    std::array<GLint, 4> viewport{};
    std::array<GLfloat, 4> clear_colour{};
    std::array<GLint, 3> arrays{};
};

// The page's test asks through Module.wj_drawing_check, and reads the answer there.
EM_JS(int, page_drawing_check_asked, (), { return Module.wj_drawing_check == 'asked' ? 1 : 0; });
EM_JS(void, page_drawing_checked, (int differing, int pixels),
      { Module.wj_drawing_check = {differing : differing, pixels : pixels}; });

class sdl_like_batch final : public web_batch {
public:
    explicit sdl_like_batch(SDL_Renderer* target) : target_(target) {}
    ~sdl_like_batch() override {
        for (const auto& p : programs_) {
            if (p.id != 0) {
                glDeleteProgram(p.id);
            }
        }
        if (buffer_ != 0) {
            glDeleteBuffers(1, &buffer_);
        }
    }
    sdl_like_batch(const sdl_like_batch&) = delete;
    sdl_like_batch& operator=(const sdl_like_batch&) = delete;

    bool start() {
        // The game's own pictures need only these two; the others are made if ever drawn.
        make_program(shading::solid);
        make_program(shading::argb);
        glGenBuffers(1, &buffer_);
        return buffer_ != 0;
    }

    void fill(const SDL_FRect& r) override {
        SDL_Color c{};
        SDL_GetRenderDrawColor(target_, &c.r, &c.g, &c.b, &c.a);
        SDL_BlendMode blend = SDL_BLENDMODE_NONE;
        SDL_GetRenderDrawBlendMode(target_, &blend);
        add_quad(nullptr, shading::solid, blend, {r.x, r.y, r.x + r.w, r.y + r.h}, {0.0f, 0.0f, 0.0f, 0.0f}, c);
    }

    void copy(SDL_Texture* t, const SDL_FRect& dst) override {
        // SDL leaves out a copy that lies wholly off the viewport, or has no area.
        SDL_Rect port{};
        SDL_RenderGetViewport(target_, &port);
        if (dst.w <= 0.0f || dst.h <= 0.0f || dst.x >= static_cast<float>(port.w) ||
            dst.y >= static_cast<float>(port.h) || dst.x + dst.w <= 0.0f || dst.y + dst.h <= 0.0f) {
            return;
        }
        std::uint32_t format = 0;
        if (SDL_QueryTexture(t, &format, nullptr, nullptr, nullptr) != 0) {
            return;
        }
        const shading shade = shading_of(format);
        if (shade == shading::count) {
            return;
        }
        SDL_Color c{};
        SDL_GetTextureColorMod(t, &c.r, &c.g, &c.b);
        SDL_GetTextureAlphaMod(t, &c.a);
        SDL_BlendMode blend = SDL_BLENDMODE_NONE;
        SDL_GetTextureBlendMode(t, &blend);
        add_quad(t, shade, blend, {dst.x, dst.y, dst.x + dst.w, dst.y + dst.h}, {0.0f, 0.0f, 1.0f, 1.0f}, c);
    }

    void triangles(SDL_Texture* t, const SDL_Vertex* v, int count, const int* indices, int index_count) override {
        const int n = indices ? index_count : count;
        if (count < 3 || n % 3 != 0) {
            return;
        }
        shading shade = shading::solid;
        SDL_BlendMode blend = SDL_BLENDMODE_NONE;
        if (t) {
            std::uint32_t format = 0;
            if (SDL_QueryTexture(t, &format, nullptr, nullptr, nullptr) != 0) {
                return;
            }
            shade = shading_of(format);
            if (shade == shading::count) {
                return;
            }
            SDL_GetTextureBlendMode(t, &blend);
            // As SDL does: texture coordinates outside the texture draw nothing.
            for (int i = 0; i < count; ++i) {
                if (v[i].tex_coord.x < 0.0f || v[i].tex_coord.y < 0.0f || v[i].tex_coord.x > 1.0f ||
                    v[i].tex_coord.y > 1.0f) {
                    return;
                }
            }
        } else {
            SDL_GetRenderDrawBlendMode(target_, &blend);
        }
        if (indices) {
            for (int i = 0; i < n; ++i) {
                if (indices[i] < 0 || indices[i] >= count) {
                    return;
                }
            }
        }
        draw_.clear();
        for (int i = 0; i < n; ++i) {
            SDL_Vertex out = v[indices ? indices[i] : i];
            if (!t) {
                out.tex_coord = {0.0f, 0.0f};
            }
            draw_.push_back(out);
        }
        place(t, shade, blend);
    }

    void clear() override {
        run& r = new_run();
        r.clear = true;
        SDL_GetRenderDrawColor(target_, &r.colour.r, &r.colour.g, &r.colour.b, &r.colour.a);
    }

    void finish() override {
        if (used_ == 0) {
            return;
        }
        if (hand_back_) {
            hold_state();
            set_ = {};
        }
        SDL_Window* window = SDL_RenderGetWindow(target_);
        int drawable_h = 0;
        SDL_GL_GetDrawableSize(window, nullptr, &drawable_h);
        SDL_Rect port{};
        SDL_RenderGetViewport(target_, &port);

        // Every run's vertices in one upload, in the order the runs are drawn.
        vertices_.clear();
        for (std::size_t i = 0; i < used_; ++i) {
            run& r = runs_[i];
            r.first = static_cast<int>(vertices_.size());
            vertices_.insert(vertices_.end(), r.vertices.begin(), r.vertices.end());
        }
        // SDL binds a buffer of its own whenever it runs its queue (at every present), so ours is
        // bound again; the arrays keep pointing into ours, as they did when they were set.
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(SDL_Vertex)), vertices_.data(),
                     GL_STREAM_DRAW);
        if (!set_.arrays) {
            constexpr auto stride = static_cast<GLsizei>(sizeof(SDL_Vertex));
            glVertexAttribPointer(at_position, 2, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(offsetof(SDL_Vertex, position)));
            glVertexAttribPointer(at_colour, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                                  reinterpret_cast<const void*>(offsetof(SDL_Vertex, color)));
            glVertexAttribPointer(at_texcoord, 2, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(offsetof(SDL_Vertex, tex_coord)));
            glEnableVertexAttribArray(at_position);
            glEnableVertexAttribArray(at_colour);
            glEnableVertexAttribArray(at_texcoord);
            set_.arrays = true;
        }
        const std::array<GLint, 4> view{port.x, drawable_h - port.y - port.h, port.w, port.h};
        if (view != set_.viewport) {
            glViewport(view[0], view[1], view[2], view[3]);
            set_.viewport = view;
        }
        // SDL's projection: pixels to clip space, y down.
        std::array<GLfloat, 16> projection{};
        if (port.w > 0 && port.h > 0) {
            projection[0] = 2.0f / static_cast<float>(port.w);
            projection[5] = -2.0f / static_cast<float>(port.h);
        }
        projection[12] = -1.0f;
        projection[13] = 1.0f;
        projection[15] = 1.0f;

        // Each state is set as a run needs it, and kept from the picture before while SDL does not
        // draw: it changes none of them without drawing.
        set_.scissor_box = SDL_Rect{-1, -1, -1, -1};
        // The texture uploads between pictures bind textures of their own.
        SDL_Texture* bound = nullptr;
        for (std::size_t i = 0; i < used_; ++i) {
            const run& r = runs_[i];
            const way& how = r.how;
            if (r.clear) {
                set_scissor(false);
                const std::array<GLfloat, 4> colour{
                    static_cast<float>(r.colour.r) / 255.0f, static_cast<float>(r.colour.g) / 255.0f,
                    static_cast<float>(r.colour.b) / 255.0f, static_cast<float>(r.colour.a) / 255.0f};
                if (!set_.clear_known || colour != set_.clear_colour) {
                    glClearColor(colour[0], colour[1], colour[2], colour[3]);
                    set_.clear_colour = colour;
                    set_.clear_known = true;
                }
                glClear(GL_COLOR_BUFFER_BIT);
                continue;
            }
            program* made = ready(how.shade);
            if (!made) {
                continue;
            }
            program& p = *made;
            if (p.id != set_.program) {
                glUseProgram(p.id);
                set_.program = p.id;
            }
            if (p.projection != projection) {
                glUniformMatrix4fv(p.projection_at, 1, GL_FALSE, projection.data());
                p.projection = projection;
            }
            const bool blend = how.blend != SDL_BLENDMODE_NONE;
            if (set_.blending != (blend ? 1 : 0)) {
                if (blend) {
                    glEnable(GL_BLEND);
                } else {
                    glDisable(GL_BLEND);
                }
                set_.blending = blend ? 1 : 0;
            }
            if (blend) {
                set_blend(how.blend);
            }
            set_scissor(how.clipped);
            if (how.clipped && std::memcmp(&set_.scissor_box, &how.clip, sizeof how.clip) != 0) {
                glScissor(port.x + how.clip.x, drawable_h - port.y - how.clip.y - how.clip.h, how.clip.w, how.clip.h);
                set_.scissor_box = how.clip;
            }
            if (how.texture && how.texture != bound) {
                // Through SDL, which keeps its own note of the bound texture right.
                SDL_GL_BindTexture(how.texture, nullptr, nullptr);
                bound = how.texture;
            }
            glDrawArrays(GL_TRIANGLES, r.first, static_cast<GLsizei>(r.vertices.size()));
        }
        used_ = 0;
        if (hand_back_) {
            give_state_back();
            set_ = {};
        }
    }

    void let_sdl_draw() override {
        if (!hand_back_) {
            // As SDL's renderer left the context when it was made: its first draw sets the rest.
            glDisable(GL_SCISSOR_TEST);
            glDisableVertexAttribArray(at_texcoord);
            glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        }
        hand_back_ = true;
        set_ = {};
    }

    bool check_asked() const override { return page_drawing_check_asked() != 0; }
    void tell_check(long differing, long pixels) override {
        page_drawing_checked(static_cast<int>(differing), static_cast<int>(pixels));
    }

private:
    struct program {
        GLuint id = 0;
        GLuint vertex = 0;
        GLuint fragment = 0;
        bool checked = false;
        bool usable = false;
        GLint projection_at = -1;
        std::array<GLfloat, 16> projection{};
    };

    void make_program(shading s) {
        std::vector<const char*> parts{fragment_precision};
        if (s == shading::argb || s == shading::rgb) {
            parts.push_back("#define SWAP\n");
        }
        if (s == shading::rgb || s == shading::bgr) {
            parts.push_back("#define OPAQUE\n");
        }
        parts.push_back(s == shading::solid ? solid_source : texture_source);
        program& p = programs_[static_cast<std::size_t>(s)];
        p.vertex = compile(GL_VERTEX_SHADER, {vertex_source});
        p.fragment = compile(GL_FRAGMENT_SHADER, parts);
        p.id = glCreateProgram();
        glAttachShader(p.id, p.vertex);
        glAttachShader(p.id, p.fragment);
        glBindAttribLocation(p.id, at_position, "a_position");
        glBindAttribLocation(p.id, at_colour, "a_color");
        glBindAttribLocation(p.id, at_texcoord, "a_texCoord");
        glLinkProgram(p.id);
    }

    // The program of `s`, made and checked on its first use; null if the GL would not build it
    // (said once), and what it would draw is left out.
    program* ready(shading s) {
        program& p = programs_[static_cast<std::size_t>(s)];
        if (p.id == 0) {
            make_program(s);
        }
        if (!p.checked) {
            p.checked = true;
            GLint ok = GL_FALSE;
            glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
            p.usable = ok == GL_TRUE;
            if (!p.usable) {
                char log[512] = {};
                glGetShaderInfoLog(p.fragment, sizeof log, nullptr, log);
                std::fprintf(stderr, "walljump: display: a program of the page's drawing does not build: %s\n", log);
            }
            p.projection_at = glGetUniformLocation(p.id, "u_projection");
            glDeleteShader(p.vertex);
            glDeleteShader(p.fragment);
        }
        return p.usable ? &p : nullptr;
    }

    // A run to fill, its vertices' room kept from earlier pictures.
    run& new_run() {
        if (used_ == runs_.size()) {
            runs_.emplace_back();
        }
        run& r = runs_[used_++];
        r.vertices.clear();
        r.clear = false;
        return r;
    }

    // The draw in `draw_` joins the latest run that draws the same way, if no run after that one
    // touches its pixels: two draws that share no pixel give the same picture in either order.
    // Otherwise it starts a run of its own at the end.
    void place(SDL_Texture* t, shading shade, SDL_BlendMode blend) {
        way how{t, shade, blend, SDL_RenderIsClipEnabled(target_) == SDL_TRUE, {}};
        if (how.clipped) {
            SDL_RenderGetClipRect(target_, &how.clip);
        }
        const reach covers = reach_of(draw_);
        const std::size_t oldest = used_ > look_back ? used_ - look_back : 0;
        for (std::size_t i = used_; i-- > oldest;) {
            run& r = runs_[i];
            if (r.clear) {
                break;
            }
            if (r.how == how) {
                r.vertices.insert(r.vertices.end(), draw_.begin(), draw_.end());
                r.covers.take_in(covers);
                return;
            }
            if (r.covers.meets(covers)) {
                break;
            }
        }
        run& r = new_run();
        r.how = how;
        r.covers = covers;
        r.vertices.assign(draw_.begin(), draw_.end());
    }

    // A rectangle as SDL's WebGL renderer cuts it: corners 0 1 2 3 clockwise from the top left,
    // triangles 0 1 3 and 1 3 2.
    void add_quad(SDL_Texture* t, shading shade, SDL_BlendMode blend, const std::array<float, 4>& xy,
                  const std::array<float, 4>& uv, SDL_Color c) {
        const SDL_Vertex corner[4] = {{{xy[0], xy[1]}, c, {uv[0], uv[1]}},
                                      {{xy[2], xy[1]}, c, {uv[2], uv[1]}},
                                      {{xy[2], xy[3]}, c, {uv[2], uv[3]}},
                                      {{xy[0], xy[3]}, c, {uv[0], uv[3]}}};
        draw_.clear();
        for (const int i : {0, 1, 3, 1, 3, 2}) {
            draw_.push_back(corner[i]);
        }
        place(t, shade, blend);
    }

    void set_scissor(bool on) {
        if (set_.scissor == (on ? 1 : 0)) {
            return;
        }
        if (on) {
            glEnable(GL_SCISSOR_TEST);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        set_.scissor = on ? 1 : 0;
    }

    void set_blend(SDL_BlendMode mode) {
        if (mode == set_.blend) {
            return;
        }
        set_.blend = mode;
        // SDL's own blend modes, by its documented factors.
        switch (mode) {
        case SDL_BLENDMODE_ADD:
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
            break;
        case SDL_BLENDMODE_MOD:
            glBlendFuncSeparate(GL_ZERO, GL_SRC_COLOR, GL_ZERO, GL_ONE);
            break;
        case SDL_BLENDMODE_MUL:
            glBlendFuncSeparate(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            break;
        default:
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        }
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    }

    void hold_state() {
        held_state& h = held_;
        glGetIntegerv(GL_CURRENT_PROGRAM, &h.program);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &h.buffer);
        h.blend = glIsEnabled(GL_BLEND);
        const GLenum terms[6] = {GL_BLEND_SRC_RGB,   GL_BLEND_DST_RGB,      GL_BLEND_SRC_ALPHA,
                                 GL_BLEND_DST_ALPHA, GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA};
        for (int i = 0; i < 6; ++i) {
            glGetIntegerv(terms[i], &h.blend_terms[static_cast<std::size_t>(i)]);
        }
        h.scissor = glIsEnabled(GL_SCISSOR_TEST);
        glGetIntegerv(GL_SCISSOR_BOX, h.scissor_box.data());
        glGetIntegerv(GL_VIEWPORT, h.viewport.data());
        glGetFloatv(GL_COLOR_CLEAR_VALUE, h.clear_colour.data());
        for (GLuint i = 0; i < 3; ++i) {
            glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &h.arrays[i]);
        }
    }

    void give_state_back() {
        const held_state& h = held_;
        glUseProgram(static_cast<GLuint>(h.program));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(h.buffer));
        if (h.blend == GL_TRUE) {
            glEnable(GL_BLEND);
        } else {
            glDisable(GL_BLEND);
        }
        glBlendFuncSeparate(static_cast<GLenum>(h.blend_terms[0]), static_cast<GLenum>(h.blend_terms[1]),
                            static_cast<GLenum>(h.blend_terms[2]), static_cast<GLenum>(h.blend_terms[3]));
        glBlendEquationSeparate(static_cast<GLenum>(h.blend_terms[4]), static_cast<GLenum>(h.blend_terms[5]));
        if (h.scissor == GL_TRUE) {
            glEnable(GL_SCISSOR_TEST);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        glScissor(h.scissor_box[0], h.scissor_box[1], h.scissor_box[2], h.scissor_box[3]);
        glViewport(h.viewport[0], h.viewport[1], h.viewport[2], h.viewport[3]);
        glClearColor(h.clear_colour[0], h.clear_colour[1], h.clear_colour[2], h.clear_colour[3]);
        for (GLuint i = 0; i < 3; ++i) {
            if (h.arrays[i] != 0) {
                glEnableVertexAttribArray(i);
            } else {
                glDisableVertexAttribArray(i);
            }
        }
    }

    SDL_Renderer* target_;
    std::array<program, static_cast<std::size_t>(shading::count)> programs_{};
    GLuint buffer_ = 0;
    // Kept between pictures so a steady frame allocates nothing: the runs (the first `used_` of
    // them this picture), the draw being placed, and the upload.
    std::vector<run> runs_;
    std::size_t used_ = 0;
    std::vector<SDL_Vertex> draw_;
    std::vector<SDL_Vertex> vertices_;
    // The GL state our last picture left, as far as it is known (-1: not known). While SDL does
    // not draw, it stays so from one picture to the next.
    struct gl_state {
        bool arrays = false;
        std::array<GLint, 4> viewport{-1, -1, -1, -1};
        GLuint program = 0;
        int blending = -1;
        SDL_BlendMode blend = SDL_BLENDMODE_INVALID;
        int scissor = -1;
        SDL_Rect scissor_box{-1, -1, -1, -1};
        bool clear_known = false;
        std::array<GLfloat, 4> clear_colour{};
    };
    gl_state set_;
    bool hand_back_ = false;
    held_state held_;
};

} // namespace

std::unique_ptr<web_batch> make_web_batch(SDL_Renderer* target) {
    SDL_RendererInfo info{};
    if (!target || SDL_GetRendererInfo(target, &info) != 0 || !info.name || std::strcmp(info.name, "opengles2") != 0) {
        return nullptr;
    }
    float sx = 0.0f;
    float sy = 0.0f;
    SDL_RenderGetScale(target, &sx, &sy);
    if (sx != 1.0f || sy != 1.0f || SDL_GetRenderTarget(target) != nullptr) {
        return nullptr;
    }
    // Our programs are made on SDL's context, which is current once its renderer is.
    SDL_RenderFlush(target);
    auto batch = std::make_unique<sdl_like_batch>(target);
    if (!batch->start()) {
        return nullptr;
    }
    return batch;
}

} // namespace wj
