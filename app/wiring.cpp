#include "app/wiring.hpp"

#include "app/board_client.hpp"
#include "engine/core/trace.hpp"
#include "engine/physics/box2d_stage.hpp"
#include "engine/services/service_host.hpp"
#include "engine/store/sqlite_store.hpp"
#include "game/run/Global.hpp"

#include <memory>

#ifdef __EMSCRIPTEN__
#include "app/web_storage.hpp"
#endif

namespace wj {

std::unique_ptr<kv_backend> open_store_backend(world& w, const std::string& data_dir, store_keeping keeping) {
#ifdef __EMSCRIPTEN__
    // The page keeps the records in IndexedDB, not in a file of the data directory.
    (void)data_dir;
    (void)keeping;
    return open_browser_store(store_merge_rules(), [&w](std::string_view line) { w.log(line); });
#else
    return open_sqlite_store(
        data_dir + "/store.sqlite", [&w](std::string_view line) { w.log(line); }, {}, keeping);
#endif
}

kv_merge_rules store_merge_rules() {
    // Two copies of the game may share one data directory. Rather than lock it (the second copy
    // would then keep nothing at all, and a lock left by a killed copy needs its own recovery),
    // each save merges: it writes only the keys it changed, and the best score keeps the larger
    // of the stored and the new value, so the copy that saves last can never lower it.
    return {{"highscore"}};
}

std::unique_ptr<board_transport> open_board_transport(const std::string& url) {
#ifdef __EMSCRIPTEN__
    (void)url;
    return open_page_board();
#else
    return open_http_board(url);
#endif
}

std::unique_ptr<physics_stage> make_physics(world& w) {
    return make_box2d_physics(w);
}

std::unique_ptr<service_host> wire_services(world& w, const options& o, const std::string& data_dir) {
    // Without a window no one can press an advert's close control: adverts close by themselves.
    return std::make_unique<service_host>(w, load_service_config_or_defaults(o.settings_file), data_dir, o.headless);
}

void wire_trace_probes(world& w) {
    if (w.trace() == nullptr) {
        return;
    }
    // The run state is traced at the end of every frame in which any of its fields changed.
    struct snapshot {
        std::int32_t counter, score, stars, level;
        float speed;
        bool gameover, spawn;
        bool operator==(const snapshot&) const = default;
    };
    auto take = [] {
        return snapshot{Global::PlaySessionCounterBeforeShowingAds,
                        Global::Score,
                        Global::stars,
                        Global::level,
                        Global::speed,
                        Global::gameover,
                        Global::spawn};
    };
    auto last = std::make_shared<snapshot>(take());
    w.on_frame_end([&w, last, take] {
        const snapshot now = take();
        if (now == *last) {
            return;
        }
        *last = now;
        if (w.trace() != nullptr) {
            w.trace_event("state")
                .field("PlaySessionCounterBeforeShowingAds", now.counter)
                .field("speed", now.speed)
                .field("Score", now.score)
                .field("stars", now.stars)
                .field("gameover", now.gameover)
                .field("level", now.level)
                .field("spawn", now.spawn);
        }
    });
}

} // namespace wj
