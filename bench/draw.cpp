// Frame time of drawing a full board (twelve bees, four flying, HUD, belt, jars) into an
// offscreen 1024 x 768 frame with the SDL renderer the window uses.
#include <benchmark/benchmark.h>

#include "FullBoard.h"
#include "engine/backend/sdl/OffscreenCanvas.h"

namespace {

void BM_DrawFullBoard(benchmark::State& state) {
    melvane::bench::bootFullBoard();
    std::string error;
    auto canvas = engine::sdl::OffscreenCanvas::create(1024, 768, &error);
    if (!canvas) {
        state.SkipWithError(error.c_str());
        return;
    }
    canvas->drawCurrentScene();  // first frame loads the pictures
    for (auto _ : state) {
        engine::Director::instance().stepFrame(1.f / 60.f);
        canvas->drawCurrentScene();
    }
    state.counters["textRenders"] = static_cast<double>(canvas->renderer().textRenders());
    engine::Director::instance().reset();
}
BENCHMARK(BM_DrawFullBoard)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
