/*
 * Opens the regular and bold faces once, then draws and measures text by adjusting those two
 * shared faces just before use. `render`, `coverage` and `measure` go through `impl::at`, which
 * picks the face and brings it to the wanted size; `coverage` builds on `render` and keeps the
 * alpha alone. Size and alignment stay behind on the face after a call, so calls on one set must
 * not overlap.
 */
#include "engine/display/fonts.hpp"

#include "engine/display/view.hpp"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

namespace wj {

namespace {
// The first place that has the file wins, so a face under the assets directory is taken ahead of
// an installed one.
std::string find_face(const std::string& assets_dir, const std::string& file) {
    const std::string places[] = {assets_dir + "/art/fonts/" + file, "/usr/share/fonts/truetype/dejavu/" + file,
                                  "/usr/share/fonts/TTF/" + file};
    for (const auto& p : places) {
        if (std::filesystem::exists(p)) {
            return p;
        }
    }
    std::string searched;
    for (const auto& p : places) {
        searched += (searched.empty() ? "" : ", ") + p;
    }
    throw display_error("font " + file + " not found (searched " + searched + "; install fonts-dejavu-core)");
}

// SDL_ttf keeps one FreeType library for all its faces, and opening or closing a face changes
// it: font sets are made and let go one at a time, also when a thread has a set of its own.
std::mutex& faces_opening() {
    static std::mutex m;
    return m;
}
} // namespace

struct font_set::impl {
    TTF_Font* faces[2] = {nullptr, nullptr}; // regular, bold
    // Mirrors the size last set on each face, so an unchanged size skips TTF_SetFontSize, which
    // drops the face's cached glyphs. A size set outside `at` must be recorded here too.
    int sizes[2] = {0, 0};
    float line_per_size[2] = {1.0f, 1.0f};

    TTF_Font* at(bool bold, int px) {
        const int i = bold ? 1 : 0;
        // Sizes out of range go to the nearest limit: 0 becomes 1, 5000 becomes 2000.
        px = std::clamp(px, 1, 2000);
        if (sizes[i] != px) {
            TTF_SetFontSize(faces[i], px);
            sizes[i] = px;
        }
        return faces[i];
    }
};

font_set::font_set(const std::string& assets_dir) : impl_(std::make_unique<impl>()) {
    const std::lock_guard lock(faces_opening());
    if (TTF_Init() != 0) {
        throw display_error(std::string("SDL_ttf cannot start: ") + TTF_GetError());
    }
    const char* files[2] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"};
    for (int i = 0; i < 2; ++i) {
        const std::string path = find_face(assets_dir, files[i]);
        impl_->faces[i] = TTF_OpenFont(path.c_str(), 32);
        if (!impl_->faces[i]) {
            // Copied first, as the cleanup calls could replace the error text. A constructor that
            // throws gets no destructor call, so this branch closes the regular face itself when
            // the bold one fails.
            const std::string why = TTF_GetError();
            if (i == 1) {
                TTF_CloseFont(impl_->faces[0]);
            }
            TTF_Quit();
            throw display_error("font " + path + " cannot be opened: " + why);
        }
        impl_->sizes[i] = 32;
        // Height per unit of size: a face 40 pixels high at 32 gives 1.25, and
        // `size_for_line_height` then answers 40 for lines of 50.
        impl_->line_per_size[i] = static_cast<float>(TTF_FontHeight(impl_->faces[i])) / 32.0f;
        TTF_SetFontHinting(impl_->faces[i], TTF_HINTING_LIGHT);
    }
}

font_set::~font_set() {
    const std::lock_guard lock(faces_opening());
    for (TTF_Font* f : impl_->faces) {
        TTF_CloseFont(f);
    }
    // Comes after the faces are closed, since closing them needs the library still running.
    TTF_Quit();
}

SDL_Surface* font_set::render(std::string_view text, bool bold, int px, int align) {
    if (text.empty()) {
        return nullptr;
    }
    TTF_Font* f = impl_->at(bold, px);
    const std::string s(text);
    const SDL_Color white{255, 255, 255, 255};
    SDL_Surface* out = nullptr;
    if (s.find('\n') != std::string::npos) {
        TTF_SetFontWrappedAlign(f, align < 0   ? TTF_WRAPPED_ALIGN_LEFT
                                   : align > 0 ? TTF_WRAPPED_ALIGN_RIGHT
                                               : TTF_WRAPPED_ALIGN_CENTER);
        // A wrap width of 0 breaks lines at '\n' alone.
        out = TTF_RenderUTF8_Blended_Wrapped(f, s.c_str(), white, 0);
    } else {
        out = TTF_RenderUTF8_Blended(f, s.c_str(), white);
    }
    if (out && out->format->format != SDL_PIXELFORMAT_ARGB8888) {
        SDL_Surface* converted = SDL_ConvertSurfaceFormat(out, SDL_PIXELFORMAT_ARGB8888, 0);
        // The first surface is freed even if the conversion failed; the caller then gets null.
        SDL_FreeSurface(out);
        out = converted;
    }
    return out;
}

glyph_coverage font_set::coverage(std::string_view text, bool bold, int px, int outline_px) {
    glyph_coverage g;
    TTF_Font* f = impl_->at(bold, px);
    // The outline belongs to the face, so it is put back to 0 straight after rendering, before the
    // null check; otherwise later text would come out thickened.
    TTF_SetFontOutline(f, std::max(outline_px, 0));
    SDL_Surface* s = render(text, bold, px);
    TTF_SetFontOutline(f, 0);
    if (!s) {
        return g;
    }
    g.width = s->w;
    g.height = s->h;
    g.alpha.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y) {
        // Rows are stepped by pitch, in bytes, because a surface may pad them; `alpha` is packed
        // with no gaps.
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) +
                                                                 static_cast<std::ptrdiff_t>(y) * s->pitch);
        for (int x = 0; x < s->w; ++x) {
            g.alpha[static_cast<std::size_t>(y * s->w + x)] = static_cast<std::uint8_t>(row[x] >> 24);
        }
    }
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    return g;
}

int font_set::size_for_line_height(float line_height, bool bold) const {
    return static_cast<int>(std::lround(line_height / impl_->line_per_size[bold ? 1 : 0]));
}

std::pair<int, int> font_set::measure(std::string_view text, bool bold, int px) {
    int w = 0;
    int h = 0;
    TTF_SizeUTF8(impl_->at(bold, px), std::string(text).c_str(), &w, &h);
    return {w, h};
}

} // namespace wj
