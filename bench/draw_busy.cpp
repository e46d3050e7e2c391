// Drawing the busiest board (ten bees flying, two resting, both boosts running, jars on the
// belt) into an offscreen 1024 x 768 frame with the SDL renderer the window uses. Only the
// drawing is timed; the frame's game logic runs untimed between two drawings. median_ms and
// ratio_pct (median / 16.7 ms) are per drawn frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "BusyBoard.h"
#include "engine/backend/sdl/OffscreenCanvas.h"

namespace {

void BM_DrawBusyBoard(benchmark::State& state) {
    melvane::bench::BusyBoard board("draw");
    std::string error;
    auto canvas = engine::sdl::OffscreenCanvas::create(1024, 768, &error);
    if (!canvas) {
        state.SkipWithError(error.c_str());
        return;
    }
    canvas->drawCurrentScene();  // the first frame decodes the pictures
    std::vector<double> seconds;
    for (auto _ : state) {
        board.keepBoostsRunning();
        board.stepFrame();
        const auto start = std::chrono::steady_clock::now();
        canvas->drawCurrentScene();
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(t);
        seconds.push_back(t);
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds.empty() ? 0.0 : seconds[seconds.size() / 2];
    state.counters["median_ms"] = median * 1e3;
    state.counters["ratio_pct"] = median / (1.0 / 60.0) * 100.0;
    state.counters["textRenders"] = static_cast<double>(canvas->renderer().textRenders());
}
BENCHMARK(BM_DrawBusyBoard)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
