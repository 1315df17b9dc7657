// Drawing the play scene at its busiest with SDL's software renderer: 60 sprites (walls, hoops
// with their borders, coins, turned arrows, burst fragments, the character, a praise message), a
// 301-point trail and 4 texts, into a 540x960 picture. Target: under 3 ms a frame. With `scaled`,
// the sprites stand at the scale a run gives them (the arts' textures are made for their own
// size) and the course slides down by a fraction of a pixel each frame, as in play; `scaled` 2
// grows the hoops a little every frame besides, so that they meet a new size each frame. The texts
// are outlined, as the game's are. `quicker` 0 draws everything through SDL, for the difference
// our own ways to the same pixels make (texts trimmed to their ink, turned art blended by us, the
// background filled with stores that keep the picture in the cache).
//
// And a window's frame as the main thread sees it, drawn and presented at 60 a second: the
// present made by SDL in the frame, or handed to the present thread (`thread` 1), whose copy
// to the X server the next frame waits for only if it is still going, and which then fills the
// next picture's background. Needs a display (Xvfb).
//
// And the trail alone, through SDL's triangles and through our own routine.
//
// And the frame that first shows a praise message, with its art rasterised in that frame
// (`ahead` 0) or made ahead on the art's own thread between the pictures before (`ahead` 1).
//
// And the display's share of launching: SDL's video, the window and its renderer, the fonts, the
// sprite definitions, and the first picture with every art it shows made. Target: under 150 ms.

#include "engine/core/builtin_components.hpp"
#include "engine/core/world.hpp"
#include "engine/display/art_library.hpp"
#include "engine/display/present_worker.hpp"
#include "engine/display/renderer.hpp"
#include "engine/display/text_cache.hpp"
#include "game/platform/display.hpp"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace wj {
namespace {

std::string assets() {
    const char* env = std::getenv("WJ_ASSETS");
    return env && *env ? env : WJ_ASSETS_DIR;
}

/// A world of its main camera alone, seeing as the game's does.
std::unique_ptr<world> world_with_a_camera(camera** made = nullptr) {
    auto registry = std::make_shared<component_registry>();
    register_engine_components(*registry);
    auto w = std::make_unique<world>(registry);
    w->make_current();
    entity& c = w->create_entity("Main Camera");
    c.set_position({0, 0, -10});
    auto& cam = c.add<camera>();
    cam.main = true;
    cam.half_height = 8.0f;
    if (made) {
        *made = &cam;
    }
    return w;
}

/// The busiest play picture: what a run shows a few seconds into level 3.
struct busy_scene {
    std::unique_ptr<world> w;
    line_display* trail = nullptr;
    std::size_t sprites = 0;
    std::vector<entity*> course;
    std::vector<entity*> hoops;

    busy_scene() {
        camera* cam = nullptr;
        w = world_with_a_camera(&cam);
        cam->background = {0.98f, 0.42f, 0.35f, 1.0f};

        auto add = [&](const char* art, vec2 at, vec2 size, int order, float angle = 0.0f, colour tint = {}) {
            entity& e = w->create_entity(art);
            e.set_position({at.x, at.y, 0});
            e.set_local_angles({0, 0, angle});
            auto& s = e.add<sprite>();
            s.art = art;
            s.size = size;
            s.order = order;
            s.tint = tint;
            ++sprites;
            course.push_back(&e);
        };
        add("wall", {-4.98f, 0}, {0.16f, 18}, 5);
        add("wall", {4.98f, 0}, {0.16f, 18}, 5);
        // The right wall is the left one mirrored, as the play scene has it.
        course.back()->get<sprite>()->flip_x = true;
        // Six hoops up the screen, four sprites each.
        for (int i = 0; i < 6; ++i) {
            const float y = -6.5f + 2.6f * static_cast<float>(i);
            const colour tint = i % 2 ? colour{0, 0.4f, 1, 1} : colour{0, 1, 0, 1};
            add("ring_back", {0, y}, {1, 2.6f}, 2, 0, tint);
            hoops.push_back(course.back());
            add("ring_front", {0, y}, {1, 2.6f}, 8, 0, tint);
            hoops.push_back(course.back());
            add("ring_border", {0, y + 1.3f}, {0.8f, 0.4f}, 9, 0, tint);
            add("ring_border", {0, y - 1.3f}, {0.8f, 0.4f}, 9, 0, tint);
            course.back()->get<sprite>()->flip_y = true;
        }
        for (int i = 0; i < 20; ++i) {
            add("coin", {i < 10 ? -3.4f : 3.4f, -6.0f + 1.3f * static_cast<float>(i % 10)}, {0.7f, 0.7f}, 3);
        }
        for (int i = 0; i < 4; ++i) {
            add("arrow", {i % 2 ? 1.8f : -1.8f, -5.0f + 3.0f * static_cast<float>(i)}, {0.9f, 0.6f}, 3,
                i % 2 ? -150.0f : 30.0f);
        }
        for (int i = 0; i < 8; ++i) {
            add(i % 2 ? "fragment_glow" : "fragment", {-1.0f + 0.3f * static_cast<float>(i), -3.0f}, {0.35f, 0.35f}, 6,
                51.0f * static_cast<float>(i));
        }
        add("character", {-3.5f, -4.0f}, {1, 1}, 4);
        add("praise_3", {0.4f, 3.4f}, {4.4f, 1.3f}, 20);

        entity& t = w->create_entity("trail");
        trail = &t.add<line_display>();
        trail->set_world_space(true);
        trail->tint = {1, 1, 1, 0.9f};
        trail->end_tint = {1, 1, 1, 0};
        shape_trail(0.0f);

        const char* texts[4][2] = {{"score", "128"}, {"stars", "17"}, {"best", "Best : 240"}, {"last", "Last : 96"}};
        for (int i = 0; i < 4; ++i) {
            entity& e = w->create_entity(texts[i][0]);
            e.set_position({i % 2 ? 3.0f : -2.0f, 7.0f - 0.9f * static_cast<float>(i / 2), 0});
            auto& text = e.add<text_display>();
            text.set_text(texts[i][1]);
            text.size = i == 0 ? 1.0f : 0.7f;
            text.outline = {0.04f, 0.04f, 0.08f, 0.9f};
        }
    }

    /// 301 points zig-zagging from wall to wall below the character, as a trail of 5 s does.
    void shape_trail(float phase) {
        std::vector<vec3> points(301);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const float k = static_cast<float>(i) / 300.0f;
            points[i] = {3.5f * std::sin(phase + k * 18.0f), -4.0f - 9.0f * k, 0};
        }
        trail->set_vertex_count(points.size());
        trail->set_vertices(points.data(), points.size());
    }
};

struct surface_target {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(surface);
    ~surface_target() {
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(surface);
    }
};

void BM_draw_busiest_play_frame(benchmark::State& state) {
    busy_scene scene;
    const bool scaled = state.range(0) != 0;
    const bool growing = state.range(0) == 2;
    if (scaled) {
        for (entity* e : scene.course) {
            e->set_local_scale({0.93f, 0.93f, 1.0f});
        }
    }
    surface_target target;
    renderer draw(target.sdl, assets(), target.surface);
    draw.set_same_pixels_quicker(state.range(1) != 0);
    draw.draw(*scene.w);
    float phase = 0.0f;
    int frames = 0;
    for (auto _ : state) {
        // The trail is handed over anew each frame, as the game does.
        phase += 0.05f;
        scene.shape_trail(phase);
        if (scaled) {
            // Down by 0.15 units a frame, as at 9 units a second, and back up every fourth frame.
            const float slide = ++frames % 4 == 0 ? 0.45f : -0.15f;
            for (entity* e : scene.course) {
                e->set_position(e->position() + vec3{0.0f, slide, 0.0f});
            }
        }
        if (growing) {
            // Each hoop a little bigger every frame, as a hoop passed through grows, and back to
            // its size every 60th: a size not drawn before in every frame.
            const float grown = 0.93f + 0.012f * static_cast<float>(frames % 60);
            for (entity* e : scene.hoops) {
                e->set_local_scale({grown, grown, 1.0f});
            }
        }
        draw.draw(*scene.w);
        benchmark::ClobberMemory();
    }
    state.counters["sprites"] = static_cast<double>(scene.sprites);
    state.counters["trail_points"] = static_cast<double>(scene.trail->vertices().size());
    state.counters["text_renders"] = static_cast<double>(draw.texts().renders());
    state.counters["kept_copies"] = static_cast<double>(draw.art().copies_made());
}
BENCHMARK(BM_draw_busiest_play_frame)
    ->ArgNames({"scaled", "quicker"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

/// The trail alone over the background: `points` 25 as the game's trail runs from the wall
/// across the picture mid-leap, 301 as the busiest scene's zig-zag, 0 the background alone (the
/// trail's cost is the difference); `quicker` 0 draws it through
/// SDL's triangles, 1 by our own routine, to the same pixels.
void BM_draw_trail(benchmark::State& state) {
    const std::unique_ptr<world> seen = world_with_a_camera();
    world& w = *seen;
    auto& trail = w.create_entity("trail").add<line_display>();
    trail.set_world_space(true);
    trail.width = 0.3f;
    trail.tint = {0.55f, 0.9f, 1.0f, 0.8f};
    trail.end_tint = {0.55f, 0.9f, 1.0f, 0.0f};
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<vec3> points(n);
    surface_target target;
    renderer draw(target.sdl, assets(), target.surface);
    draw.set_same_pixels_quicker(state.range(1) != 0);
    float phase = 0.0f;
    for (auto _ : state) {
        phase += 0.05f;
        for (std::size_t i = 0; i < n; ++i) {
            const float k = static_cast<float>(i);
            if (n > 100) {
                points[i] = {3.5f * std::sin(phase + k * 0.06f), -4.0f - 0.03f * k, 0};
            } else {
                // Leapt from the left wall twelve frames ago; every point drifts down with the course.
                const float across = std::max(12.0f - k, 0.0f);
                points[i] = {-4.45f + 0.62f * across, -5.23f + 0.1f * across - 0.15f * k + 0.01f * std::sin(phase), 0};
            }
        }
        trail.set_vertex_count(n);
        trail.set_vertices(points.data(), n);
        draw.draw(w);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_draw_trail)
    ->ArgNames({"points", "quicker"})
    ->ArgsProduct({{0, 25, 301}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void BM_first_draw_of_an_art(benchmark::State& state) {
    const std::unique_ptr<world> seen = world_with_a_camera();
    world& w = *seen;
    auto& praise = w.create_entity("praise").add<sprite>();
    praise.art = "praise_4";
    praise.size = {4.0f, 1.2f};
    surface_target target;
    for (auto _ : state) {
        state.PauseTiming();
        {
            renderer draw(target.sdl, assets(), target.surface);
            if (state.range(0) == 0) {
                draw.art().make_ahead("");
            }
            praise.self().set_active(false);
            draw.draw(w);
            draw.draw(w);
            draw.art().wait_for_ahead();
            praise.self().set_active(true);
            state.ResumeTiming();
            draw.draw(w);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_first_draw_of_an_art)->ArgNames({"ahead"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(40);

void BM_window_frame_drawn_and_presented(benchmark::State& state) {
    busy_scene scene;
    setenv("SDL_RENDER_DRIVER", "software", 1);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError("no display: run under Xvfb");
        return;
    }
    SDL_Window* window = SDL_CreateWindow("walljump", 0, 0, 540, 960, 0);
    SDL_Renderer* sdl = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (!sdl) {
        state.SkipWithError("no software renderer for a window");
    } else if (!present_worker::suits(SDL_GetCurrentVideoDriver())) {
        // SDL started again in one process may fall back to a driver that shows nothing: run each
        // case on its own (--benchmark_filter).
        state.SkipWithError("the window is not on X");
    } else {
        const bool threaded = state.range(0) != 0;
        {
            renderer draw(sdl, assets());
            std::unique_ptr<present_worker> worker;
            if (threaded) {
                worker = std::make_unique<present_worker>(window);
            }
            float phase = 0.0f;
            for (auto _ : state) {
                if (worker) {
                    worker->wait();
                }
                phase += 0.05f;
                scene.shape_trail(phase);
                draw.draw(*scene.w);
                if (worker) {
                    SDL_RenderFlush(sdl);
                    worker->send(draw.background_ahead());
                } else {
                    SDL_RenderPresent(sdl);
                }
                // The rest of a 60th of a second, as the game's frames have.
                state.PauseTiming();
                std::this_thread::sleep_for(std::chrono::milliseconds(12));
                state.ResumeTiming();
            }
        }
    }
    if (sdl) {
        SDL_DestroyRenderer(sdl);
    }
    if (window) {
        SDL_DestroyWindow(window);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_window_frame_drawn_and_presented)
    ->ArgNames({"thread"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(240);

void BM_launch_to_first_frame(benchmark::State& state) {
    busy_scene scene;
    setenv("SDL_RENDER_DRIVER", "software", 1);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    bool windowed = true;
    std::string driver = "none";
    for (auto _ : state) {
        SDL_Window* window = nullptr;
        SDL_Renderer* sdl = nullptr;
        std::unique_ptr<surface_target> offscreen;
        if (windowed && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            window = SDL_CreateWindow("walljump", 0, 0, 540, 960, SDL_WINDOW_ALLOW_HIGHDPI);
            sdl = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
            driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "?";
        }
        if (!sdl) {
            // No video here: the same work into a surface.
            windowed = false;
            offscreen = std::make_unique<surface_target>();
            sdl = offscreen->sdl;
        }
        {
            renderer draw(sdl, assets(), offscreen ? offscreen->surface : nullptr);
            draw.draw(*scene.w);
            if (window) {
                SDL_RenderPresent(sdl);
            }
            state.PauseTiming();
        }
        if (window) {
            SDL_DestroyRenderer(sdl);
            SDL_DestroyWindow(window);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        offscreen.reset();
        state.ResumeTiming();
    }
    state.SetLabel(windowed ? "window, video driver " + driver : "no video: offscreen surface");
}
BENCHMARK(BM_launch_to_first_frame)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace wj
