// The balance report's paired comparison on the size a designer runs: 2,000 pairs of runs, one
// metric by its mean and one by its median (the report takes 13 metrics).

#include "app/balance/paired.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

void compare(benchmark::State& state, wj::balance_parts::summary how) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::mt19937 gen(3);
    std::exponential_distribution<double> score(0.1);
    std::vector<double> a;
    std::vector<double> b;
    for (std::size_t i = 0; i < n; ++i) {
        a.push_back(std::floor(score(gen)));
        b.push_back(std::floor(score(gen) * 1.2));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(wj::balance_parts::compare_paired(a, b, how));
    }
}

void paired_mean(benchmark::State& state) {
    compare(state, wj::balance_parts::summary::mean);
}
void paired_median(benchmark::State& state) {
    compare(state, wj::balance_parts::summary::median);
}

BENCHMARK(paired_mean)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(paired_median)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace
