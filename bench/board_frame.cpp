// The game scene's per-frame cost on a busy board: twelve bees, ten of them flying, the belt
// and the wheels turning. BM_PlayAreaUpdate times the scene's own update (counters, delivery
// check, belt, jar sale, layout save); BM_PlayAreaFrame a whole headless frame around it.
// "allocs/frame" counts heap allocations made inside the timed loop.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "Globals.h"
#include "NativeInterface.h"
#include "PlayArea.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Director.h"
#include "engine/core/Runtime.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};

}  // namespace

// Counting needs our own global operator new, which the sanitizers' runtime replaces itself:
// under them the counter stays at 0.
#if defined(__SANITIZE_ADDRESS__)
#define MELVANE_COUNT_ALLOCATIONS 0
#else
#define MELVANE_COUNT_ALLOCATIONS 1
#endif

#if MELVANE_COUNT_ALLOCATIONS
// The replacements pair malloc with free on purpose; GCC cannot see that through inlining.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
#endif

namespace {

// A writable path of its own, made before the runtime that saves in it.
std::string freshFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "melvane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

engine::Storage::Options storageOn(const std::string& folder) {
    engine::Storage::Options storage;
    storage.writablePath = folder;
    return storage;
}

struct BusyBoard {
    std::string folder = freshFolder();
    engine::Runtime engine{storageOn(folder)};  // the run's engine, on the folder
    engine::HeadlessRuntime runtime;
    PlayArea* play = nullptr;

    BusyBoard() {
        auto& files = engine::FileUtils::instance();
        files.setSearchPaths({MELVANE_TEST_CONTENT_DIR});

        auto& store = engine::KeyValueStore::instance();
        store.setInt("whichLavel", 10);
        store.setInt("maxBeeCanMove", 9);
        store.setInt("beeMoveCount", 10);
        store.setFloat("layerSpeed", 1.f);
        char key[48];
        for (int slot = 0; slot < 12; ++slot) {
            const int r = slot / 6, c = slot % 6;
            std::snprintf(key, sizeof key, "imageMove_%d_%d_tag", r, c);
            store.setInt(key, 1 + slot);
            std::snprintf(key, sizeof key, "imageBlock_%d_%d_tag", r, c);
            store.setInt(key, 1);
            std::snprintf(key, sizeof key, "imageMove_%d_%d_name", r, c);
            store.setString(key, slot < 10 ? "inmove" : "");
        }
        store.flush();
        lastBee = 12;

        auto scene = PlayArea::createScene();
        play = dynamic_cast<PlayArea*>(scene->getChildren().front().get());
        engine::Director::instance().runScene(std::move(scene));
        runtime.stepFrames(60);
    }
    ~BusyBoard() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

BusyBoard& board() {
    static BusyBoard busy;
    return busy;
}

void BM_PlayAreaUpdate(benchmark::State& state) {
    PlayArea* play = board().play;
    allocations = 0;
    counting = true;
    for (auto _ : state) play->update(1.f / 60.f);
    counting = false;
    state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(allocations.load()),
                                                        benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlayAreaUpdate);

void BM_PlayAreaFrame(benchmark::State& state) {
    BusyBoard& busy = board();
    allocations = 0;
    counting = true;
    for (auto _ : state) busy.runtime.stepFrames(1);
    counting = false;
    state.counters["allocs/frame"] = benchmark::Counter(static_cast<double>(allocations.load()),
                                                        benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlayAreaFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
