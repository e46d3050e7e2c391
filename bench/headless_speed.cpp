// Headless speed: ten simulated minutes of a busy board (bees flying, jars on the belt, eggs
// due), stepped in fixed 1/60 s frames with no drawing, as `melvane --headless` runs them.
// The counter simToWall is simulated seconds per wall-clock second.
#include <benchmark/benchmark.h>

#include <chrono>

#include "FullBoard.h"
#include "engine/storage/FileUtils.h"

namespace {

void BM_TenSimulatedMinutes(benchmark::State& state) {
    constexpr int kFrames = 10 * 60 * 60;
    double wall = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        melvane::bench::bootFullBoard(8);
        engine::resetStorageStats();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        engine::Director& director = engine::Director::instance();
        for (int i = 0; i < kFrames; ++i) director.stepFrame(1.f / 60.f);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["simToWall"] = 600.0 * static_cast<double>(state.iterations()) / wall;
    // The game rewrites its saved file on every change of an amount: the main cost here.
    state.counters["fileWrites"] = static_cast<double>(engine::storageStats().writeCalls);
    engine::Director::instance().reset();
}
BENCHMARK(BM_TenSimulatedMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
