// Start-up as a player waits for it: from the application object's creation to the first
// drawn frame of the splash, and the peak memory of a long headless run of the busy board.
//
//   BM_StartUpToSplash/first_start        a fresh data folder: start-up writes the first-run
//                                         state
//   BM_StartUpToSplash/later_start        the saved files of an earlier start are read back
//   BM_StartUpToSplash/later_start_drawn  the same, the splash drawn into pixels by the SDL
//                                         renderer the window uses (the picture is decoded)
//   BM_TenMinuteRunPeakMemory        ten simulated minutes of the busy board; peak_rss_mib is the
//                                    process's peak resident size (run it on its own)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "BusyBoard.h"
#include "Classes/GameApp.h"
#include "Classes/HostBridge.h"
#include "engine/backend/sdl/OffscreenCanvas.h"
#include "engine/core/Renderer.h"
#include "engine/core/Runtime.h"
#include "engine/media/Audio.h"

namespace {

// Draws nothing, but the whole scene is walked and every quad computed as for a real frame.
class CountingRenderer : public engine::Renderer {
public:
    void beginFrame(engine::Size) override {}
    void drawTexturedQuad(const std::string&, const engine::Quad& q, engine::UvRect,
                          engine::Color4B) override {
        benchmark::DoNotOptimize(q);
        ++quads;
    }
    void fillQuad(const engine::Quad& q, engine::Color4B) override {
        benchmark::DoNotOptimize(q);
        ++quads;
    }
    void drawText(const engine::TextRun&, const engine::Quad& q, engine::Color4B) override {
        benchmark::DoNotOptimize(q);
        ++quads;
    }
    void endFrame() override {}
    int quads = 0;
};

// The engine and services as a host has them just before it starts the game; the session's
// runtime, on `dataFolder`, is the caller's to keep.
std::unique_ptr<engine::Runtime> prepareHost(const std::string& dataFolder) {
    engine::Storage::Options storage;
    storage.writablePath = dataFolder;
    auto runtime = std::make_unique<engine::Runtime>(std::move(storage));
    engine::Director& director = engine::Director::instance();
    director.reset();
    director.setWindowSize({1024, 768});
    engine::AudioEngine::instance().setBackend(nullptr);
    engine::AudioEngine::instance().reset();
    resetGlobals();
    engine::seedRandom(1);
    services::setAds(std::make_unique<services::RecordingAdService>());
    services::setAnalytics(std::make_unique<services::RecordingAnalytics>());
    services::setReviewPrompt(std::make_unique<services::RecordingReviewPrompt>());
    auto bridge = std::make_unique<RecordingHostBridge>();
    bridge->cashPath = MELVANE_TEST_CONTENT_DIR;
    setHostBridge(std::move(bridge));
    engine::FileUtils::instance().setSearchPaths({MELVANE_TEST_CONTENT_DIR});
    NativeInterface::reloadSavedGame();
    engine::KeyValueStore::instance().reload();
    return runtime;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void reportMedian(benchmark::State& state, std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds.empty() ? 0.0 : seconds[seconds.size() / 2];
    state.counters["median_ms"] = median * 1e3;
}

// Start-up measured in a child process, so that every start is as cold as a real one: no
// picture, font or saved file is cached from an earlier start. The child reports the seconds
// from the application object's creation to the end of the first drawn frame.
struct StartFigures {
    double seconds = -1.0;
    double writes = 0.0;  // atomic file writes made by the start-up
};

StartFigures timedStartInChild(const std::string& folder, bool drawPixels) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const auto runtime = prepareHost(folder);  // the child ends with _exit
        engine::resetStorageStats();
        CountingRenderer counting;
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<engine::sdl::OffscreenCanvas> canvas;
        if (drawPixels) canvas = engine::sdl::OffscreenCanvas::create(1024, 768);
        GameApp& app = GameApp::create();
        app.setRenderViewReady(true);
        app.applicationDidFinishLaunching();
        engine::Director& director = engine::Director::instance();
        if (!canvas) director.setRenderer(&counting);
        director.stepFrame(1.f / 60.f);
        if (canvas) canvas->drawCurrentScene();
        StartFigures f{secondsSince(start), static_cast<double>(engine::storageStats().writeCalls)};
        if (drawPixels && !canvas) f.seconds = -1.0;
        if (!drawPixels && counting.quads == 0) f.seconds = -1.0;  // the splash was not drawn
        ssize_t written = ::write(fds[1], &f, sizeof f);
        ::_exit(written == sizeof f ? 0 : 1);
    }
    ::close(fds[1]);
    StartFigures f;
    if (child < 0 || ::read(fds[0], &f, sizeof f) != sizeof f) f.seconds = -1.0;
    ::close(fds[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return f;
}

// Argument 0: a first start (fresh data folder); 1: a later start; 2: a later start drawn into
// pixels by the SDL software renderer.
void BM_StartUpToSplash(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const std::string folder = melvane::bench::freshDataFolder("startup");
    if (kind != 0 && timedStartInChild(folder, false).seconds < 0.0) {
        state.SkipWithError("the first start failed");
        return;
    }
    std::vector<double> seconds;
    double writes = 0.0;
    for (auto _ : state) {
        if (kind == 0) {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
        }
        const StartFigures f = timedStartInChild(folder, kind == 2);
        if (f.seconds < 0.0) {
            state.SkipWithError("the start-up did not draw its first frame");
            break;
        }
        state.SetIterationTime(f.seconds);
        seconds.push_back(f.seconds);
        writes = f.writes;
    }
    reportMedian(state, seconds);
    state.counters["file_writes"] = writes;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_StartUpToSplash)
    ->ArgName("first_start")
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpToSplash)
    ->ArgName("later_start")
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpToSplash)
    ->ArgName("later_start_drawn")
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

void BM_TenMinuteRunPeakMemory(benchmark::State& state) {
    for (auto _ : state) {
        melvane::bench::BusyBoard board("memory");
        for (int frame = 0; frame < 10 * 60 * 60; ++frame) {
            board.keepBoostsRunning();
            board.stepFrame();
        }
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_TenMinuteRunPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
