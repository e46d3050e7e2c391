// Headless speed: ten simulated minutes of the busy board (ten bees flying, boosts running, jars
// on the belt), stepped in fixed 1/60 s frames with no drawing, as `melvane --headless` runs
// them, with the checkpoints a headless run takes (the last one, at the end, included).
// The counter simToWall is simulated seconds per wall-clock second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "BusyBoard.h"
#include "engine/storage/FileUtils.h"

namespace {

void BM_TenSimulatedMinutes(benchmark::State& state) {
    constexpr int kFrames = 10 * 60 * 60;
    double wall = 0.0;
    uint64_t fileWrites = 0;
    for (auto _ : state) {
        state.PauseTiming();
        melvane::bench::BusyBoard board("headless");
        engine::resetStorageStats();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            board.keepBoostsRunning();
            board.stepFrame();
        }
        engine::FileUtils::instance().checkpoints().finish();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Read while the board's storage is still the running one.
        fileWrites += engine::storageStats().writeCalls;
    }
    state.counters["simToWall"] = 600.0 * static_cast<double>(state.iterations()) / wall;
    // The game rewrites its saved file on every change of an amount: the main cost here.
    state.counters["fileWrites"] = static_cast<double>(fileWrites);
}
BENCHMARK(BM_TenSimulatedMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
