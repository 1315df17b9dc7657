// The start-up sequence's counter visit against a cloud server on loopback that takes the
// connection and never answers. Each run builds the services, starts the visit as the start-up
// scene does, plays 1.5 s of frames and closes. Reported: the time from building the services
// to the end of the first frame, the longest frame, and how long closing took.
//
// The argument is the server's connect timeout in seconds (1 is the default, 30 the largest).
// "paced" frames keep to real time as a window does; "headless" frames run back to back.

#include "engine/core/kv_store.hpp"
#include "engine/core/world.hpp"
#include "engine/services/service_config.hpp"
#include "engine/services/service_host.hpp"
#include "game/services/ServerComunication.hpp"
#include "tests/support/loopback_socket.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace wj {
namespace {

using steady = std::chrono::steady_clock;

double ms_since(steady::time_point t) {
    return std::chrono::duration<double, std::milli>(steady::now() - t).count();
}

void start_up_with_a_silent_server(benchmark::State& state, bool paced) {
    const testing::loopback_silent_server server;
    if (server.port() == 0) {
        state.SkipWithError("cannot listen on loopback");
        return;
    }
    service_config cfg = default_service_config();
    cfg.cloud.backend = "redis";
    cfg.cloud.redis_port = server.port();
    cfg.cloud.connect_timeout_seconds = static_cast<double>(state.range(0));
    const float dt = 1.0f / 60.0f;

    double first_frame = 0.0, longest_frame = 0.0, closing = 0.0;
    for (auto _ : state) {
        world w;
        w.make_current();
        w.set_log_to_stderr(false);
        kv_store store(std::make_unique<memory_kv_backend>());
        w.set_store(&store);

        const auto launch = steady::now();
        auto services = std::make_unique<service_host>(w, cfg, std::filesystem::temp_directory_path().string(), true);
        w.create_entity("startup").add<ServerComunication>();
        double longest = 0.0;
        for (int frame = 0; frame < 90; ++frame) {
            const auto begin = steady::now();
            w.step(dt);
            const double took = ms_since(begin);
            if (frame == 0) {
                first_frame = ms_since(launch);
            }
            longest = std::max(longest, took);
            if (paced) {
                std::this_thread::sleep_until(
                    begin + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(dt)));
            }
        }
        longest_frame = longest;
        const auto close = steady::now();
        services.reset();
        closing = ms_since(close);
    }
    state.counters["first_frame_ms"] = first_frame;
    state.counters["longest_frame_ms"] = longest_frame;
    state.counters["closing_ms"] = closing;
}

void paced(benchmark::State& state) {
    start_up_with_a_silent_server(state, true);
}
void headless(benchmark::State& state) {
    start_up_with_a_silent_server(state, false);
}

BENCHMARK(paced)->Arg(1)->Arg(30)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(headless)->Arg(1)->Arg(30)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace wj
