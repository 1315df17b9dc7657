// What a save of the records costs the main thread: an end-of-run save (the last score and a
// new best) on a real store file, written at the save itself as a build without threads does,
// and handed to the store's writer thread as the game does elsewhere; and a save to a fresh data
// folder, kept for the session only, which skips the syncs.

#include "engine/core/kv_store.hpp"
#include "engine/store/sqlite_store.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace wj {
namespace {

void save_at_a_death(benchmark::State& state, kv_writer_mode mode,
                     store_keeping keeping = store_keeping::past_a_crash) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("wj_bench_store_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        kv_store store(open_sqlite_store((dir / "store.sqlite").string(), {}, {}, keeping), {{"highscore"}}, mode);
        int score = 0;
        for (auto _ : state) {
            ++score;
            store.set_int("last", score);
            store.set_int("highscore", score);
            store.save();
        }
        store.flush();
    }
    fs::remove_all(dir);
}

void BM_save_on_the_main_thread(benchmark::State& state) {
    save_at_a_death(state, kv_writer_mode::calling_thread);
}
void BM_save_handed_to_the_writer(benchmark::State& state) {
    save_at_a_death(state, kv_writer_mode::own_thread);
}

void BM_save_for_this_session_only(benchmark::State& state) {
    save_at_a_death(state, kv_writer_mode::calling_thread, store_keeping::this_session_only);
}

BENCHMARK(BM_save_on_the_main_thread)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_save_handed_to_the_writer)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_save_for_this_session_only)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace wj
