#include "engine/display/renderer.hpp"

#include "engine/core/world.hpp"
#include "engine/display/art_blend.hpp"
#include "engine/display/art_library.hpp"
#include "engine/display/art_reader.hpp"
#include "engine/display/copy_blend.hpp"
#include "engine/display/fonts.hpp"
#include "engine/display/line_raster.hpp"
#include "engine/display/text_cache.hpp"
#include "engine/display/turned_blend.hpp"
#include "engine/display/web_batch.hpp"
#include "game/platform/animation.hpp"
#include "game/platform/display.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace wj {

namespace {

std::uint8_t byte(float f) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f));
}
SDL_Color sdl_colour(colour c) {
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

void set_draw_colour(SDL_Renderer* r, colour c) {
    SDL_SetRenderDrawColor(r, byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

const camera* find_main_camera(const world& w) {
    return static_cast<const camera*>(w.find_first_component([](component* c) {
        auto* cam = dynamic_cast<camera*>(c);
        return cam != nullptr && cam->main;
    }));
}

// What one draw puts on screen, in the order it is drawn.
struct drawable {
    int order = 0;
    const component* c = nullptr;
    enum class kind : std::uint8_t { sprite, line, text } what = kind::sprite;
};

// The draws themselves: into the page's batches where it has them (web_batch), else to SDL.
void copy_to(SDL_Renderer* target, web_batch* batch, SDL_Texture* t, const SDL_FRect& dst) {
    if (batch) {
        batch->copy(t, dst);
    } else {
        SDL_RenderCopyF(target, t, nullptr, &dst);
    }
}
void copy_to(SDL_Renderer* target, web_batch* batch, SDL_Texture* t, const SDL_Rect& dst) {
    if (batch) {
        batch->copy(t, SDL_FRect{static_cast<float>(dst.x), static_cast<float>(dst.y), static_cast<float>(dst.w),
                                 static_cast<float>(dst.h)});
    } else {
        SDL_RenderCopy(target, t, nullptr, &dst);
    }
}

// Fills `r` of a 32-bit picture with `px`, as SDL fills without blending. SDL fills a large
// rectangle with stores that bypass the cache, and the whole frame's blending then reads the
// picture back from memory; plain stores of the same pixel keep it at hand.
void fill_surface(SDL_Surface* picture, const SDL_Rect& r, Uint32 px) {
    const int x0 = std::max(r.x, 0);
    const int y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.w, picture->w);
    const int y1 = std::min(r.y + r.h, picture->h);
    if (x1 <= x0 || y1 <= y0) {
        return;
    }
    // One row pixel by pixel, the others copied from it.
    auto* base = static_cast<std::uint8_t*>(picture->pixels) + static_cast<std::ptrdiff_t>(x0) * 4;
    const auto row = [&](int y) { return base + static_cast<std::ptrdiff_t>(y) * picture->pitch; };
    auto* first = reinterpret_cast<std::uint32_t*>(row(y0));
    std::fill(first, first + (x1 - x0), px);
    for (int y = y0 + 1; y < y1; ++y) {
        std::memcpy(row(y), first, static_cast<std::size_t>(x1 - x0) * 4);
    }
}

void fill_to(SDL_Renderer* target, web_batch* batch, const SDL_FRect& r) {
    if (batch) {
        batch->fill(r);
    } else {
        SDL_RenderFillRectF(target, &r);
    }
}
void triangles_to(SDL_Renderer* target, web_batch* batch, SDL_Texture* t, const SDL_Vertex* v, int count,
                  const int* indices, int index_count) {
    if (batch) {
        batch->triangles(t, v, count, indices, index_count);
    } else {
        SDL_RenderGeometry(target, t, v, count, indices, index_count);
    }
}

// Copies a text whose whole would cover `whole`, in the colour its texture is set to.
void copy_text(SDL_Renderer* target, web_batch* batch, const text_cache::drawn& d, const SDL_FRect& whole) {
    if (!d.trimmed()) {
        copy_to(target, batch, d.texture, whole);
        return;
    }
    // The software renderer puts the whole text's corner on a whole pixel, cut towards zero; its
    // clear pixels leave what lies beneath as it was. The inked part lands where it lay in it.
    const SDL_Rect at{static_cast<int>(whole.x) + d.ink_x, static_cast<int>(whole.y) + d.ink_y, d.ink_w, d.ink_h};
    copy_to(target, batch, d.texture, at);
}

} // namespace

renderer_assets::renderer_assets() = default;
renderer_assets::~renderer_assets() = default;
renderer_assets::renderer_assets(renderer_assets&&) noexcept = default;
renderer_assets& renderer_assets::operator=(renderer_assets&&) noexcept = default;

renderer_assets read_renderer_assets(const std::string& assets_dir) {
    renderer_assets a;
    a.fonts = std::make_unique<font_set>(assets_dir);
    a.art = std::make_unique<art_library>(read_art_file(assets_dir + "/art/sprites.json"), *a.fonts);
    a.art->make_ahead(assets_dir);
    a.texts = std::make_unique<text_cache>(*a.fonts);
    return a;
}

renderer::renderer(SDL_Renderer* target, const std::string& assets_dir, SDL_Surface* picture)
    : renderer(target, target ? read_renderer_assets(assets_dir) : renderer_assets{}, picture) {}

renderer::renderer(SDL_Renderer* target, renderer_assets assets, SDL_Surface* picture)
    : target_(target), picture_(picture), turned_(std::make_unique<turned_blend>()) {
    if (!target_) {
        throw display_error("no SDL renderer to draw with");
    }
    fonts_ = std::move(assets.fonts);
    art_ = std::move(assets.art);
    texts_ = std::move(assets.texts);
    SDL_RendererInfo info{};
    software_ =
        SDL_GetRendererInfo(target_, &info) == 0 && info.name != nullptr && std::strcmp(info.name, "software") == 0;
    quicker_ = software_;
    choose_page_drawing();
}

void renderer::choose_page_drawing() {
#ifdef __EMSCRIPTEN__
    // On the page, the picture goes to WebGL in few calls through batches of our own.
    batch_ = make_web_batch(target_);
#endif
}

renderer::~renderer() {
    // The thread making arts ahead goes before anything else of the renderer: it renders with
    // SDL and SDL_ttf beside the textures and fonts torn down below.
    if (art_) {
        art_->stop_making_ahead();
    }
    SDL_DestroyTexture(feather_);
}

void renderer::warn_once(const std::string& what) {
    if (warned_.insert(what).second) {
        std::fprintf(stderr, "walljump: display: %s\n", what.c_str());
    }
}

void renderer::draw(const world& w, const std::vector<top_layer_card>& cards) {
    int ow = 0;
    int oh = 0;
    SDL_GetRendererOutputSize(target_, &ow, &oh);
    const camera* cam = find_main_camera(w);
    const vec3 at = cam ? cam->self().position() : vec3{};
    view_ = make_view(ow, oh, {at.x, at.y}, cam ? cam->half_height : 7.0f);
    art_->prepare(target_, view_.pixels_per_unit);
    close_.reset();
    last_background_.reset();

    SDL_RenderSetClipRect(target_, nullptr);
    SDL_SetRenderDrawBlendMode(target_, SDL_BLENDMODE_NONE);
    const SDL_Rect area{static_cast<int>(std::lround(view_.area.x)), static_cast<int>(std::lround(view_.area.y)),
                        static_cast<int>(std::lround(view_.area.w)), static_cast<int>(std::lround(view_.area.h))};
    output_w_ = ow;
    output_h_ = oh;
    clip_ = {0, 0, ow, oh};
    // Black bars beside the picture; where the picture fills the output there is nothing to clear.
    if (!cam || area.x > 0 || area.y > 0 || area.w < ow || area.h < oh) {
        if (!fill_picture(SDL_Rect{0, 0, ow, oh}, SDL_Color{0, 0, 0, 255})) {
            SDL_SetRenderDrawColor(target_, 0, 0, 0, 255);
            if (batch_) {
                batch_->clear();
            } else {
                SDL_RenderClear(target_);
            }
        }
    }
    if (!cam) {
        warn_once("the scene has no main camera; nothing is drawn");
    } else {
        colour bg = cam->background;
        bg.a = 1.0f;
        if (!background_filled_ahead(area, sdl_colour(bg)) && !fill_picture(area, sdl_colour(bg))) {
            set_draw_colour(target_, bg);
            fill_to(target_, batch_.get(),
                    SDL_FRect{static_cast<float>(area.x), static_cast<float>(area.y), static_cast<float>(area.w),
                              static_cast<float>(area.h)});
        }
        SDL_RenderSetClipRect(target_, &area);
        clip_ = {area.x, area.y, area.w, area.h};
        SDL_SetRenderDrawBlendMode(target_, SDL_BLENDMODE_BLEND);

        std::vector<drawable> list;
        for (const auto& e : w.entities()) {
            if (e->dying() || !e->active_in_hierarchy()) {
                continue;
            }
            for (const auto& c : e->components()) {
                if (c->dying()) {
                    continue;
                }
                if (auto* s = dynamic_cast<const sprite*>(c.get())) {
                    list.push_back({s->order, s, drawable::kind::sprite});
                } else if (auto* l = dynamic_cast<const line_display*>(c.get())) {
                    list.push_back({l->order, l, drawable::kind::line});
                } else if (auto* t = dynamic_cast<const text_display*>(c.get())) {
                    list.push_back({t->order, t, drawable::kind::text});
                }
            }
        }
        // Equal orders keep the order of creation.
        std::stable_sort(list.begin(), list.end(),
                         [](const drawable& a, const drawable& b) { return a.order < b.order; });
        for (const auto& d : list) {
            switch (d.what) {
            case drawable::kind::sprite:
                draw_sprite(*static_cast<const sprite*>(d.c));
                break;
            case drawable::kind::line:
                draw_line(*static_cast<const line_display*>(d.c));
                break;
            case drawable::kind::text:
                draw_text(*static_cast<const text_display*>(d.c));
                break;
            }
        }
    }
    SDL_SetRenderDrawBlendMode(target_, SDL_BLENDMODE_BLEND);
    draw_cards(cards);
    SDL_RenderSetClipRect(target_, nullptr);
    clip_ = {0, 0, ow, oh};
    finish_page_drawing(w, cards);
    texts_->sweep();
}

void renderer::finish_page_drawing(const world& w, const std::vector<top_layer_card>& cards) {
    if (!batch_) {
        return;
    }
    // Before the texts it uses can be swept away.
    batch_->finish();
    if (!batch_->check_asked()) {
        return;
    }
    // The page's test: the same picture through SDL's renderer, pixel for pixel. (The texts are
    // swept twice this frame, and made again on the next: a cost of the test alone.)
    const rgba_image ours = read_pixels();
    std::unique_ptr<web_batch> batch = std::move(batch_);
    batch->let_sdl_draw();
    draw(w, cards);
    const rgba_image theirs = read_pixels();
    batch_ = std::move(batch);
    long differing = 0;
    for (std::size_t i = 0; i + 3 < ours.rgba.size() && i + 3 < theirs.rgba.size(); i += 4) {
        differing += std::memcmp(&ours.rgba[i], &theirs.rgba[i], 4) != 0 ? 1 : 0;
    }
    batch_->tell_check(ours.rgba.size() == theirs.rgba.size() ? differing : -1,
                       static_cast<long>(ours.rgba.size() / 4));
}

void renderer::draw_sprite(const sprite& s) {
    std::string_view art = s.art;
    if (const auto* anim = s.self().get<animator>()) {
        if (auto chosen = anim->chosen_art(); !chosen.empty()) {
            art = chosen;
        }
    }
    draw_art(s, art, s.tint);
    if (!s.untinted_art.empty()) {
        // Its own colours over the tinted art, fading with it.
        draw_art(s, s.untinted_art, colour{1.0f, 1.0f, 1.0f, s.tint.a});
    }
}

void renderer::draw_art(const sprite& s, std::string_view art, const colour& tint) {
    const entity& e = s.self();
    if (tint.a <= 0.0f) {
        return;
    }
    const vec3 p = e.position();
    const vec3 sc = e.scale();
    const float ppu = view_.pixels_per_unit;
    const float w = s.size.x * std::abs(sc.x) * ppu;
    const float h = s.size.y * std::abs(sc.y) * ppu;
    if (w < 0.25f || h < 0.25f) {
        return;
    }
    const vec2 c = view_.to_pixels({p.x, p.y});
    // Leave out what lies wholly outside the picture.
    const float reach = 0.5f * std::sqrt(w * w + h * h);
    if (c.x + reach < view_.area.x || c.x - reach > view_.area.x + view_.area.w || c.y + reach < view_.area.y ||
        c.y - reach > view_.area.y + view_.area.h) {
        return;
    }

    const art_texture* tex = nullptr;
    colour shown = tint;
    if (!art.empty()) {
        const art_definition* def = art_->find(art);
        if (def) {
            tex = art_->texture(art, std::max(w / (def->size.x * ppu), h / (def->size.y * ppu)));
        } else {
            warn_once("entity \"" + e.name() + "\" shows art \"" + std::string(art) +
                      "\", which assets/art/sprites.json does not define (drawn magenta)");
            shown = {1.0f, 0.0f, 1.0f, tint.a};
        }
    }
    const art_texture whole;
    const art_texture& part = tex ? *tex : whole;
    // The inked part of the art, about the sprite's centre, y up.
    const float hx = w * 0.5f;
    const float hy = h * 0.5f;
    const float left = -hx + w * part.u0;
    const float right = -hx + w * part.u1;
    const float top = hy - h * part.v0;
    const float bottom = hy - h * part.v1;

    const bool flip_x = s.flip_x != (sc.x < 0.0f);
    const bool flip_y = s.flip_y != (sc.y < 0.0f);
    const float angle = e.angles().z;
    const bool upright = std::fmod(std::abs(angle), 360.0f) < 1e-4f;
    const SDL_Color col = sdl_colour(shown);

    if (upright && !flip_x && !flip_y) {
        const SDL_FRect dst{c.x + left, c.y - top, right - left, top - bottom};
        if (tex) {
            copy_art(*tex, dst, col);
        } else {
            fill_rect(dst, col);
        }
        return;
    }
    // Turned or mirrored: a textured quad, turned counter-clockwise in the world.
    const float rad = angle * 3.14159265f / 180.0f;
    const float cs = std::cos(rad);
    const float sn = std::sin(rad);
    const float corner[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    SDL_Vertex v[4];
    for (int i = 0; i < 4; ++i) {
        const float lx = flip_x ? -corner[i][0] : corner[i][0];
        const float ly = flip_y ? -corner[i][1] : corner[i][1];
        const float x = lx * cs - ly * sn;
        const float y = lx * sn + ly * cs;
        v[i].position = {c.x + x, c.y - y};
        v[i].color = col;
        v[i].tex_coord = {uv[i][0], uv[i][1]};
    }
    if (tex && (copy_mirrored(*tex, v) || blend_turned(*tex, v))) {
        return;
    }
    const int idx[6] = {0, 1, 2, 2, 3, 0};
    if (tex) {
        SDL_SetTextureColorMod(tex->texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(tex->texture, 255);
    }
    triangles_to(target_, batch_.get(), tex ? tex->texture : nullptr, v, 4, idx, 6);
}

namespace {

// The corners SDL's software renderer finds top left and bottom right of a quad drawn as the
// triangles 0-1-2 and 2-3-0; none where it draws the two triangles.
struct sdl_rectangle {
    int top_left;
    int bottom_right;
};

// SDL takes the two triangles for a rectangle when the corners it finds top left and bottom right
// in the second stand level and plumb with the third corner of each, and then copies a rectangle
// instead (flipped where the texture runs backwards). Found here as SDL finds them, step by step:
// a mirrored quad's "top left" may be another corner, and then SDL draws triangles.
std::optional<sdl_rectangle> sdl_takes_for_rectangle(const SDL_Vertex* v) {
    const int k[3] = {2, 3, 0};
    const auto x = [&](int i) { return v[i].position.x; };
    const auto y = [&](int i) { return v[i].position.y; };
    int a = 0;
    if (x(k[0]) <= x(k[1]) && y(k[0]) <= y(k[1])) {
        a = x(k[0]) <= x(k[2]) && y(k[0]) <= y(k[2]) ? k[0] : k[2];
    } else {
        a = x(k[1]) <= x(k[2]) && y(k[1]) <= y(k[2]) ? k[1] : k[2];
    }
    int b = 0;
    if (x(k[0]) >= x(k[1]) && y(k[0]) >= y(k[1])) {
        b = x(k[0]) >= x(k[2]) && y(k[0]) >= y(k[2]) ? k[0] : k[2];
    } else {
        b = x(k[1]) >= x(k[2]) && y(k[1]) >= y(k[2]) ? k[1] : k[2];
    }
    const auto other = [&](const int* tri) {
        return tri[0] != a && tri[0] != b ? tri[0] : tri[1] != a && tri[1] != b ? tri[1] : tri[2];
    };
    const int first[3] = {0, 1, 2};
    const auto level_and_plumb = [&](int c) {
        return (x(a) == x(c) && y(b) == y(c)) || (y(a) == y(c) && x(b) == x(c));
    };
    if (!level_and_plumb(other(k)) || !level_and_plumb(other(first))) {
        return std::nullopt;
    }
    // One colour at every corner, or SDL draws triangles after all.
    const auto colour_of = [&](int i) {
        const SDL_Color c = v[i].color;
        return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | std::uint32_t{c.a} << 24;
    };
    for (int i = 1; i < 4; ++i) {
        if (colour_of(i) != colour_of(0)) {
            return std::nullopt;
        }
    }
    return sdl_rectangle{a, b};
}

} // namespace

bool renderer::blend_turned(const art_texture& t, const SDL_Vertex* v) {
    if (!quicker_ || t.ink.empty() || sdl_takes_for_rectangle(v)) {
        return false;
    }
    // Only what SDL draws as triangles: our routine gives their pixels.
    SDL_Surface* picture = drawn_picture();
    if (!picture) {
        return false;
    }
    turned_quad q;
    for (int i = 0; i < 4; ++i) {
        // Corners on whole pixels, cut towards zero, as SDL keeps them.
        q.x[i] = static_cast<int>(v[i].position.x);
        q.y[i] = static_cast<int>(v[i].position.y);
    }
    const SDL_Color c = v[0].color;
    return turned_->draw(picture, clip_.x, clip_.y, clip_.w, clip_.h, t.ink.data(), t.width, t.height, q, c.r, c.g, c.b,
                         c.a);
}

bool renderer::copy_mirrored(const art_texture& t, const SDL_Vertex* v) {
    if (!quicker_ || t.ink.empty()) {
        return false;
    }
    float sx = 0.0f;
    float sy = 0.0f;
    SDL_RenderGetScale(target_, &sx, &sy);
    const std::optional<sdl_rectangle> r = sdl_takes_for_rectangle(v);
    if (sx != 1.0f || sy != 1.0f || !r) {
        return false;
    }
    // The part of the texture as SDL reads it from the corners' texture places.
    const SDL_Vertex& a = v[r->top_left];
    const SDL_Vertex& b = v[r->bottom_right];
    int src_x = static_cast<int>(a.tex_coord.x * static_cast<float>(t.width));
    int src_y = static_cast<int>(a.tex_coord.y * static_cast<float>(t.height));
    int src_w = static_cast<int>(b.tex_coord.x * static_cast<float>(t.width) - static_cast<float>(src_x));
    int src_h = static_cast<int>(b.tex_coord.y * static_cast<float>(t.height) - static_cast<float>(src_y));
    const bool mirror_x = src_w < 0;
    const bool mirror_y = src_h < 0;
    if (src_w == 0 || src_h == 0 || (!mirror_x && !mirror_y)) {
        return false;
    }
    if (mirror_x) {
        src_w = -src_w;
        src_x -= src_w;
    }
    if (mirror_y) {
        src_h = -src_h;
        src_y -= src_h;
    }
    // Only the whole texture: the kept copies hold no parts of one.
    if (src_x != 0 || src_y != 0 || src_w != t.width || src_h != t.height) {
        return false;
    }
    // SDL's flipped copy lands on whole pixels, each cut towards zero, and is stretched and
    // flipped whole, through surfaces made for each copy, whatever the clip leaves of it; the kept
    // copy, already at that size and flipped, only blends.
    const SDL_Rect dst{static_cast<int>(a.position.x), static_cast<int>(a.position.y),
                       static_cast<int>(b.position.x - a.position.x), static_cast<int>(b.position.y - a.position.y)};
    if (dst.w <= 0 || dst.h <= 0) {
        return false;
    }
    if (SDL_Surface* picture = drawn_picture(); picture && blends_into(picture)) {
        const art_source kept = art_->stretched_pixels(t, dst.w, dst.h, mirror_x, mirror_y);
        return kept.argb && blend_art(picture, clip_, kept, {dst.x, dst.y, dst.w, dst.h}, a.color.r, a.color.g,
                                      a.color.b, a.color.a);
    }
    SDL_Texture* kept = art_->stretched(t, dst.w, dst.h, mirror_x, mirror_y);
    if (!kept) {
        return false;
    }
    SDL_SetTextureColorMod(kept, a.color.r, a.color.g, a.color.b);
    SDL_SetTextureAlphaMod(kept, a.color.a);
    SDL_RenderCopy(target_, kept, nullptr, &dst);
    return true;
}

bool renderer::blend_upright(const art_texture& t, const SDL_Rect& at, const SDL_Color& col, bool stretched_whole) {
    if (!quicker_ || t.ink.empty() || t.ink_rows.empty()) {
        return false;
    }
    SDL_Surface* picture = drawn_picture();
    if (!picture) {
        return false;
    }
    art_source from{t.ink.data(), t.width, t.height, t.ink_rows.data()};
    if (stretched_whole) {
        // Drawn at that size again: blended from a copy kept at that size, stretched once.
        if (const art_source kept = art_->stretched_pixels(t, at.w, at.h); kept.argb) {
            from = kept;
        }
    }
    return blend_art(picture, clip_, from, {at.x, at.y, at.w, at.h}, col.r, col.g, col.b, col.a);
}

SDL_Surface* renderer::drawn_picture() {
    if (!quicker_) {
        return nullptr;
    }
    // Our own writes land on the picture's pixels as SDL's would only at SDL's own scale and origin.
    float sx = 0.0f;
    float sy = 0.0f;
    SDL_RenderGetScale(target_, &sx, &sy);
    SDL_Rect port{};
    SDL_RenderGetViewport(target_, &port);
    if (sx != 1.0f || sy != 1.0f || port.x != 0 || port.y != 0) {
        return nullptr;
    }
    // What SDL has been asked to draw so far goes first, beneath.
    SDL_RenderFlush(target_);
    SDL_Surface* picture = picture_;
    if (!picture) {
        SDL_Window* window = SDL_RenderGetWindow(target_);
        picture = window ? SDL_GetWindowSurface(window) : nullptr;
    }
    return picture;
}

void renderer::fill_rect(const SDL_FRect& r, const SDL_Color& c) {
    if (!blend_fill(r, c)) {
        SDL_SetRenderDrawColor(target_, c.r, c.g, c.b, c.a);
        fill_to(target_, batch_.get(), r);
    }
}

bool renderer::blend_fill(const SDL_FRect& r, const SDL_Color& c) {
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    if (SDL_GetRenderDrawBlendMode(target_, &mode) != 0 || mode != SDL_BLENDMODE_BLEND) {
        return false;
    }
    SDL_Surface* picture = drawn_picture();
    if (!picture || !blends_into(picture)) {
        return false;
    }
    // SDL fills whole pixels, the corner cut towards zero and each side at least one pixel,
    // inside the clip; its blend of a fill is the blend of a copy's pixel in the colour taken by
    // its own alpha.
    const int x = static_cast<int>(r.x);
    const int y = static_cast<int>(r.y);
    const int x0 = std::max({x, clip_.x, 0});
    const int y0 = std::max({y, clip_.y, 0});
    const int x1 = std::min({x + std::max(static_cast<int>(r.w), 1), clip_.x + clip_.w, picture->w});
    const int y1 = std::min({y + std::max(static_cast<int>(r.h), 1), clip_.y + clip_.h, picture->h});
    const std::uint32_t a = c.a;
    const std::uint32_t p = a << 24 | (c.r * a / 255) << 16 | (c.g * a / 255) << 8 | (c.b * a / 255);
    const bool keep_alpha = picture->format->format == SDL_PIXELFORMAT_ARGB8888;
    for (int row = y0; row < y1 && x1 > x0; ++row) {
        auto* pixels = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(picture->pixels) +
                                                        static_cast<std::ptrdiff_t>(row) * picture->pitch);
        blend_prepared_fill(p, pixels + x0, x1 - x0, keep_alpha);
    }
    return true;
}

bool renderer::fill_picture(const SDL_Rect& r, const SDL_Color& c) {
    SDL_Surface* picture = drawn_picture();
    if (!picture || picture->format->BytesPerPixel != 4 || SDL_MUSTLOCK(picture)) {
        return false;
    }
    fill_surface(picture, r, SDL_MapRGBA(picture->format, c.r, c.g, c.b, c.a));
    return true;
}

bool renderer::background_filled_ahead(const SDL_Rect& area, const SDL_Color& c) {
    const std::optional<background_fill> ahead = std::exchange(filled_ahead_, std::nullopt);
    SDL_Surface* picture = drawn_picture();
    if (!picture || picture->format->BytesPerPixel != 4 || SDL_MUSTLOCK(picture) || area.x != 0 || area.y != 0 ||
        area.w != output_w_ || area.h != output_h_) {
        return false;
    }
    const background_fill now{
        picture,        picture->pixels, picture->w, picture->h,
        picture->pitch, area.w,          area.h,     SDL_MapRGBA(picture->format, c.r, c.g, c.b, c.a)};
    last_background_ = now;
    return ahead && *ahead == now;
}

std::function<void()> renderer::background_ahead() {
    if (!last_background_) {
        return {};
    }
    return [this, f = *last_background_] {
        fill_surface(f.picture, SDL_Rect{0, 0, f.area_w, f.area_h}, f.pixel);
        filled_ahead_ = f;
    };
}

void renderer::draw_line(const line_display& l) {
    const auto& verts = l.vertices();
    if (verts.size() < 2 || l.width <= 0.0f) {
        return;
    }
    const entity& e = l.self();
    const vec3 origin = e.position();
    const vec3 sc = e.scale();
    const float rad = e.angles().z * 3.14159265f / 180.0f;
    const float cs = std::cos(rad);
    const float sn = std::sin(rad);
    struct point {
        vec2 at;
        float along;
    };
    std::vector<point> pts;
    pts.reserve(verts.size());
    const float last = static_cast<float>(verts.size() - 1);
    for (std::size_t i = 0; i < verts.size(); ++i) {
        vec3 v = verts[i];
        if (!l.world_space()) {
            const float x = v.x * sc.x;
            const float y = v.y * sc.y;
            v = {origin.x + x * cs - y * sn, origin.y + x * sn + y * cs, 0.0f};
        }
        const vec2 px = view_.to_pixels({v.x, v.y});
        // Points on top of each other (a trail at rest) give no direction; keep the first.
        if (!pts.empty() && std::abs(px.x - pts.back().at.x) < 0.01f && std::abs(px.y - pts.back().at.y) < 0.01f) {
            continue;
        }
        pts.push_back({px, static_cast<float>(i) / last});
    }
    if (pts.size() < 2) {
        return;
    }
    // Points that lie on the way between their neighbours (a trail along a wall) add triangles
    // and nothing to see: keep only those that bend the line by more than a fraction of a pixel.
    std::size_t kept = 1;
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
        const vec2 a = pts[kept - 1].at;
        const vec2 b = pts[i + 1].at;
        const vec2 p = pts[i].at;
        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        const float off = len > 0.0f ? std::abs((p.x - a.x) * dy - (p.y - a.y) * dx) / len : 1e9f;
        if (off > 0.25f) {
            pts[kept++] = pts[i];
        }
    }
    pts[kept++] = pts.back();
    pts.resize(kept);
    const float half = std::max(l.width * view_.pixels_per_unit * 0.5f, 0.5f) + 0.5f;
    std::vector<SDL_Vertex>& v = line_vertices_;
    v.clear();
    auto direction = [&](std::size_t a, std::size_t b) {
        const float dx = pts[b].at.x - pts[a].at.x;
        const float dy = pts[b].at.y - pts[a].at.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        return vec2{dx / len, dy / len};
    };
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const vec2 d_in = direction(i == 0 ? 0 : i - 1, i == 0 ? 1 : i);
        const vec2 d_out = i + 1 < pts.size() ? direction(i, i + 1) : d_in;
        vec2 n{-(d_in.y + d_out.y), d_in.x + d_out.x};
        float len = std::sqrt(n.x * n.x + n.y * n.y);
        if (len < 1e-4f) {
            n = {-d_in.y, d_in.x};
            len = 1.0f;
        }
        n = {n.x / len, n.y / len};
        // Mitre at the joins, bounded so sharp turns do not spike.
        const float k = half / std::max(n.x * -d_in.y + n.y * d_in.x, 0.5f);
        const SDL_Color c = sdl_colour(lerp(l.tint, l.end_tint, pts[i].along));
        const vec2 at = pts[i].at;
        // Across the strip runs the feather texture, clear at both edges: smooth sides.
        v.push_back({{at.x - n.x * k, at.y - n.y * k}, c, {0.5f, 0.0f}});
        v.push_back({{at.x + n.x * k, at.y + n.y * k}, c, {0.5f, 1.0f}});
    }
    std::vector<int>& idx = line_indices_;
    idx.clear();
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const int a = static_cast<int>(i * 2);
        idx.insert(idx.end(), {a, a + 1, a + 3, a + 3, a + 2, a});
    }
    SDL_Texture* tex = feather();
    // On the software renderer our own routine blends the strip, to SDL's pixels, where it can
    // (SDL draws it untextured if the feather could not be made).
    SDL_Surface* picture = batch_ || !tex ? nullptr : drawn_picture();
    if (picture &&
        blend_line_triangles(picture, clip_.x, clip_.y, clip_.w, clip_.h,
                             line_texture{feather_texels_.data(), 1, static_cast<int>(feather_texels_.size())},
                             v.data(), static_cast<int>(v.size()), idx.data(), static_cast<int>(idx.size()))) {
        return;
    }
    triangles_to(target_, batch_.get(), tex, v.data(), static_cast<int>(v.size()), idx.data(),
                 static_cast<int>(idx.size()));
}

SDL_Texture* renderer::feather() {
    if (!feather_) {
        // Sixteen texels across a line: opaque, fading out over the outermost one on each side.
        std::uint32_t* px = feather_texels_.data();
        for (int i = 0; i < 16; ++i) {
            const float edge = std::min(static_cast<float>(i) + 0.5f, 15.5f - static_cast<float>(i));
            px[i] = static_cast<std::uint32_t>(std::min(edge, 1.0f) * 255.0f) << 24 | 0x00ffffffu;
        }
        feather_ = SDL_CreateTexture(target_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 1, 16);
        SDL_UpdateTexture(feather_, nullptr, px, 4);
        SDL_SetTextureBlendMode(feather_, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(feather_, SDL_ScaleModeLinear);
    }
    return feather_;
}

void renderer::draw_text(const text_display& t) {
    if (t.text().empty() || t.tint.a <= 0.0f) {
        return;
    }
    const entity& e = t.self();
    const vec3 p = e.position();
    // The text's size is the height of one of its lines.
    const int px = fonts_->size_for_line_height(t.size * std::abs(e.scale().y) * view_.pixels_per_unit, true);
    if (px < 1) {
        return;
    }
    const text_cache::drawn d = texts_->get(target_, t, px, quicker_);
    if (!d.texture) {
        return;
    }
    const vec2 anchor = view_.to_pixels({p.x, p.y});
    const auto w = static_cast<float>(d.width);
    const auto h = static_cast<float>(d.height);
    const float x = t.align == text_align::left    ? anchor.x
                    : t.align == text_align::right ? anchor.x - w
                                                   : anchor.x - w * 0.5f;
    const SDL_FRect dst{x, anchor.y - h * 0.5f, w, h};
    // Copies in one colour share the pixels our own routine prepares for it.
    bool prepared = false;
    const auto copy = [&](const SDL_FRect& whole, const SDL_Color& c) {
        if (!blend_text(d, whole, c, prepared)) {
            SDL_SetTextureColorMod(d.texture, c.r, c.g, c.b);
            SDL_SetTextureAlphaMod(d.texture, c.a);
            copy_text(target_, batch_.get(), d, whole);
        }
    };
    if (t.outline.a > 0.0f) {
        // The letters drawn around themselves in the outline colour: a rim of a few pixels,
        // about one fourteenth of the letters' height.
        const float r = std::max(1.0f, static_cast<float>(px) / 14.0f);
        const SDL_Color rim = sdl_colour(t.outline);
        constexpr float around[8][2] = {{1, 0},       {-1, 0},       {0, 1},        {0, -1},
                                        {0.7f, 0.7f}, {-0.7f, 0.7f}, {0.7f, -0.7f}, {-0.7f, -0.7f}};
        for (const auto& o : around) {
            copy(SDL_FRect{dst.x + o[0] * r, dst.y + o[1] * r, w, h}, rim);
        }
    }
    prepared = false;
    copy(dst, sdl_colour(t.tint));
}

bool renderer::blend_text(const text_cache::drawn& d, const SDL_FRect& whole, const SDL_Color& c, bool& prepared) {
    if (!d.pixels) {
        return false;
    }
    SDL_Surface* picture = drawn_picture();
    if (!picture || !blends_into(picture)) {
        return false;
    }
    // Where SDL's copy lands: the whole text's corner on a whole pixel, cut towards zero, and the
    // inked part where it lay in it.
    const int x = static_cast<int>(whole.x) + d.ink_x;
    const int y = static_cast<int>(whole.y) + d.ink_y;
    if (!blends_as_modulated(picture, c.r, c.g, c.b, c.a)) {
        // White and opaque: SDL's plain blend, as a plain art's copy.
        return blend_art(picture, clip_, {d.pixels, d.ink_w, d.ink_h, d.rows}, {x, y, d.ink_w, d.ink_h}, c.r, c.g, c.b,
                         c.a);
    }
    if (!prepared) {
        // Each pixel prepared for that colour: blended in it over clear black, alpha kept.
        const std::size_t n = static_cast<std::size_t>(d.ink_w) * static_cast<std::size_t>(d.ink_h);
        text_pixels_.assign(n, 0);
        blend_modulated_row(d.pixels, text_pixels_.data(), static_cast<int>(n), c.r, c.g, c.b, c.a, true);
        prepared = true;
    }
    blend_copy(picture, clip_.x, clip_.y, clip_.w, clip_.h, text_pixels_.data(), d.ink_w, d.ink_h, x, y);
    return true;
}

void renderer::copy_part(const art_texture& t, const SDL_FRect& whole) {
    const SDL_FRect dst{whole.x + whole.w * t.u0, whole.y + whole.h * t.v0, whole.w * (t.u1 - t.u0),
                        whole.h * (t.v1 - t.v0)};
    copy_art(t, dst, SDL_Color{255, 255, 255, 255});
}

void renderer::copy_art(const art_texture& t, const SDL_FRect& dst, const SDL_Color& col) {
    SDL_Texture* from = t.texture;
    // SDL's software renderer copies to whole pixels, cut towards zero. A copy at another size
    // than the texture's is stretched aside into a surface made for that copy, then blended; a
    // copy kept at that size gives the same pixels for a plain blend. Not where the picture's
    // clip cuts it inside the output: there SDL stretches only the part that shows.
    const SDL_Rect px{static_cast<int>(dst.x), static_cast<int>(dst.y), static_cast<int>(dst.w),
                      static_cast<int>(dst.h)};
    const bool outside_output = px.x < 0 || px.y < 0 || px.x + px.w > output_w_ || px.y + px.h > output_h_;
    const bool inside_clip =
        px.x >= clip_.x && px.y >= clip_.y && px.x + px.w <= clip_.x + clip_.w && px.y + px.h <= clip_.y + clip_.h;
    const bool stretched_whole = (px.w != t.width || px.h != t.height) && (outside_output || inside_clip);
    if (blend_upright(t, px, col, stretched_whole)) {
        return;
    }
    SDL_Texture* kept = stretched_whole ? art_->stretched(t, px.w, px.h) : nullptr;
    SDL_Texture* shown = kept ? kept : from;
    SDL_SetTextureColorMod(shown, col.r, col.g, col.b);
    SDL_SetTextureAlphaMod(shown, col.a);
    if (kept) {
        copy_to(target_, batch_.get(), kept, px);
    } else {
        copy_to(target_, batch_.get(), from, dst);
    }
}

void renderer::draw_line_of_text(const std::string& text, float height_px, float centre_x, float centre_y,
                                 float max_width, const SDL_Color& col) {
    const int px = std::max(8, static_cast<int>(std::lround(height_px)));
    const text_cache::drawn d = texts_->get_loose(target_, text, px, quicker_);
    if (!d.texture) {
        return;
    }
    const float fit = std::min(1.0f, max_width / static_cast<float>(d.width));
    const float tw = static_cast<float>(d.width) * fit;
    const float th = static_cast<float>(d.height) * fit;
    const SDL_FRect dst{centre_x - tw * 0.5f, centre_y - th * 0.5f, tw, th};
    // Copied as an art is: to whole pixels cut towards zero, stretched where it must fit.
    SDL_Surface* picture = d.pixels ? drawn_picture() : nullptr;
    if (picture &&
        blend_art(picture, clip_, {d.pixels, d.ink_w, d.ink_h, d.rows},
                  {static_cast<int>(dst.x), static_cast<int>(dst.y), static_cast<int>(dst.w), static_cast<int>(dst.h)},
                  col.r, col.g, col.b, col.a)) {
        return;
    }
    SDL_SetTextureColorMod(d.texture, col.r, col.g, col.b);
    SDL_SetTextureAlphaMod(d.texture, col.a);
    copy_to(target_, batch_.get(), d.texture, dst);
}

void renderer::draw_strip(const top_layer_card& card) {
    // A banner's strip: one twentieth of the picture's height along its edge, the game fully
    // visible and pressable around it.
    const pixel_rect a = view_.area;
    const float h = std::max(a.h * 0.052f, 20.0f);
    const float y = card.place == card_place::top_strip ? a.y : a.y + a.h - h;
    const SDL_FRect band{a.x, y, a.w, h};
    fill_rect(band, SDL_Color{245, 245, 240, 235});
    const SDL_FRect rule{a.x, card.place == card_place::top_strip ? y + h - 2.0f : y, a.w, 2.0f};
    fill_rect(rule, SDL_Color{40, 40, 50, 255});
    const SDL_FRect tag{a.x + h * 0.2f, y + h * 0.2f, h * 0.9f, h * 0.6f};
    fill_rect(tag, SDL_Color{240, 180, 30, 255});
    draw_line_of_text("Ad", h * 0.42f, tag.x + tag.w * 0.5f, tag.y + tag.h * 0.5f, tag.w, SDL_Color{30, 30, 40, 255});
    draw_line_of_text(card.text, h * 0.5f, a.x + a.w * 0.5f, y + h * 0.5f, a.w - 2.5f * h, SDL_Color{30, 30, 40, 255});
}

void renderer::draw_cover(const top_layer_card& card) {
    // The game stands dimmed behind a heading, a large second line and a hint at the foot.
    const pixel_rect a = view_.area;
    const SDL_FRect whole{a.x, a.y, a.w, a.h};
    fill_rect(whole, SDL_Color{0, 0, 10, 170});
    // Behind the lines a band of its own, nearly opaque: the game's texts and controls under the
    // cover (the menu's best score, its PLAY) must not read through the heading and the count.
    const SDL_FRect band{a.x, a.y + a.h * 0.28f, a.w, a.h * 0.42f};
    fill_rect(band, SDL_Color{4, 4, 16, 250});
    const SDL_Color white{255, 255, 255, 255};
    const float cx = a.x + a.w * 0.5f;
    if (!card.text.empty()) {
        draw_line_of_text(card.text, a.h * 0.075f, cx, a.y + a.h * 0.36f, a.w * 0.9f, white);
    }
    if (!card.detail.empty()) {
        draw_line_of_text(card.detail, a.h * 0.16f, cx, a.y + a.h * 0.5f, a.w * 0.9f, SDL_Color{255, 220, 90, 255});
    }
    if (!card.hint.empty()) {
        draw_line_of_text(card.hint, a.h * 0.035f, cx, a.y + a.h * 0.64f, a.w * 0.9f, SDL_Color{220, 220, 230, 255});
    }
}

void renderer::draw_cards(const std::vector<top_layer_card>& cards) {
    const pixel_rect a = view_.area;
    for (const auto& card : cards) {
        if (card.place == card_place::top_strip || card.place == card_place::bottom_strip) {
            draw_strip(card);
            continue;
        }
        if (card.place == card_place::whole) {
            draw_cover(card);
            continue;
        }
        // Dim the game behind the card.
        const SDL_FRect whole{a.x, a.y, a.w, a.h};
        fill_rect(whole, SDL_Color{0, 0, 0, 150});

        const art_definition* def = card.art.empty() ? nullptr : art_->find(card.art);
        if (!card.art.empty() && !def) {
            warn_once("a card on the top layer shows art \"" + card.art +
                      "\", which assets/art/sprites.json does not define");
        }
        const float aspect = def ? def->size.y / def->size.x : 1.4f;
        float cw = a.w * 0.86f;
        float ch = cw * aspect;
        if (ch > a.h * 0.8f) {
            ch = a.h * 0.8f;
            cw = ch / aspect;
        }
        const SDL_FRect box{a.x + (a.w - cw) * 0.5f, a.y + (a.h - ch) * 0.5f, cw, ch};
        const art_texture* tex = def ? art_->texture(card.art, cw / (def->size.x * view_.pixels_per_unit)) : nullptr;
        if (tex) {
            copy_part(*tex, box);
        } else {
            fill_rect(box, SDL_Color{250, 250, 250, 255});
        }
        if (!card.text.empty()) {
            // A long title shrinks to the card's width.
            draw_line_of_text(card.text, cw * 0.08f, box.x + cw * 0.5f, box.y + ch * 0.5f, cw * 0.9f,
                              SDL_Color{30, 30, 40, 255});
        }
        close_.reset();
        if (card.closable) {
            const float size = std::max(a.w * 0.11f, 24.0f);
            const pixel_rect r{box.x + cw - size * 1.15f, box.y + size * 0.15f, size, size};
            const SDL_FRect dst{r.x, r.y, r.w, r.h};
            const art_definition* cross = art_->find("close_button");
            const art_texture* x =
                cross ? art_->texture("close_button", size / (cross->size.x * view_.pixels_per_unit)) : nullptr;
            if (x) {
                copy_part(*x, dst);
            } else {
                fill_rect(dst, SDL_Color{40, 40, 50, 255});
            }
            close_ = r;
        }
    }
}

rgba_image renderer::read_pixels() const {
    if (batch_) {
        batch_->finish();
    }
    rgba_image out;
    SDL_GetRendererOutputSize(target_, &out.width, &out.height);
    out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
    if (SDL_RenderReadPixels(target_, nullptr, SDL_PIXELFORMAT_RGBA32, out.rgba.data(), out.width * 4) != 0) {
        throw display_error(std::string("the picture cannot be read back: ") + SDL_GetError());
    }
    return out;
}

} // namespace wj
