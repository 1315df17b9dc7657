// What reading the shipped definitions costs the launch: every scene and template read into the
// scene library, as a session does before its first frame, and the JSON of every shipped file
// read by the game's reader beside nlohmann's parser alone, on the same texts.

#include "engine/core/builtin_components.hpp"
#include "engine/core/json_file.hpp"
#include "engine/core/scene_files.hpp"
#include "game/platform/components.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace wj {
namespace {

std::string assets() {
    const char* env = std::getenv("WJ_ASSETS");
    return env && *env ? env : WJ_ASSETS_DIR;
}

// Every JSON file under assets/, with its text.
std::vector<std::pair<std::string, std::string>> shipped_texts() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& f : std::filesystem::recursive_directory_iterator(assets())) {
        if (f.path().extension() == ".json") {
            out.emplace_back(f.path().string(), read_file_text(f.path().string(), json_file_limit));
        }
    }
    return out;
}

void scene_library_load(benchmark::State& state) {
    component_registry registry;
    register_engine_components(registry);
    register_game_components(registry);
    const std::string dir = assets();
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene_library::load(dir, registry));
    }
}
BENCHMARK(scene_library_load)->Unit(benchmark::kMicrosecond);

// Every shipped file's text read by `read`, the bytes counted.
template <class reader> void read_shipped(benchmark::State& state, reader read) {
    const auto texts = shipped_texts();
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& [path, text] : texts) {
            benchmark::DoNotOptimize(read(path, text));
            bytes += text.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void shipped_json_read(benchmark::State& state) {
    read_shipped(state,
                 [](const std::string& path, const std::string& text) { return parse_json_document(path, text); });
}
BENCHMARK(shipped_json_read)->Unit(benchmark::kMicrosecond);

void shipped_json_parser_alone(benchmark::State& state) {
    read_shipped(state, [](const std::string&, const std::string& text) { return nlohmann::json::parse(text); });
}
BENCHMARK(shipped_json_parser_alone)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace wj
