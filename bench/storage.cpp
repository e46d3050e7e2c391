// Saved-state costs the game pays every frame: reading the coin balance (several times per
// frame), adding coins (each honey delivery and jar sale), and the layout save's flush of the
// key-value store when nothing changed (every frame).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "NativeInterface.h"
#include "engine/core/Runtime.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"

namespace {

// A writable path of its own with the first-start state, removed at exit.
struct BenchFolder {
    std::string path;
    std::unique_ptr<engine::Runtime> runtime;  // the run's engine, on the folder
    BenchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "melvane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        engine::Storage::Options storage;
        storage.writablePath = pattern;
        runtime = std::make_unique<engine::Runtime>(std::move(storage));
        path = engine::FileUtils::instance().writablePath();
        NativeInterface::setCoin(0);
        NativeInterface::setJar(0);
        for (int level = 1; level <= 30; ++level) {
            NativeInterface::setBeePrice(level, beePriceArray[level - 1]);
            NativeInterface::setBeePercentage(level, 15);
        }
        auto& store = engine::KeyValueStore::instance();
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 6; ++col) {
                const std::string slot = std::to_string(row) + "_" + std::to_string(col);
                store.setInt("imageMove_" + slot + "_tag", 3);
                store.setInt("imageBlock_" + slot + "_tag", 1);
                store.setString("imageMove_" + slot + "_name", "bee_3");
            }
        }
        store.flush();
    }
    ~BenchFolder() {
        runtime.reset();  // done with the folder first
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void boot() {
    static BenchFolder folder;
}

void BM_GetCoin(benchmark::State& state) {
    boot();
    for (auto _ : state) benchmark::DoNotOptimize(NativeInterface::GetCoin());
}
BENCHMARK(BM_GetCoin);

void BM_AddCoin(benchmark::State& state) {
    boot();
    engine::resetStorageStats();
    for (auto _ : state) NativeInterface::AddCoin(25);
    const auto stats = engine::storageStats();
    state.counters["bytes/call"] =
        static_cast<double>(stats.bytesWritten) / static_cast<double>(stats.writeCalls);
}
BENCHMARK(BM_AddCoin)->Unit(benchmark::kMicrosecond);

// One frame's layout save with nothing changed: 36 setters of unchanged values, then a flush.
void BM_LayoutSaveUnchanged(benchmark::State& state) {
    boot();
    auto& store = engine::KeyValueStore::instance();
    engine::resetStorageStats();
    for (auto _ : state) {
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 6; ++col) {
                const std::string slot = std::to_string(row) + "_" + std::to_string(col);
                store.setInt("imageMove_" + slot + "_tag", 3);
                store.setInt("imageBlock_" + slot + "_tag", 1);
                store.setString("imageMove_" + slot + "_name", "bee_3");
            }
        }
        store.flush();
    }
    state.counters["writes"] = static_cast<double>(engine::storageStats().writeCalls);
}
BENCHMARK(BM_LayoutSaveUnchanged);

void BM_FlushUnchanged(benchmark::State& state) {
    boot();
    auto& store = engine::KeyValueStore::instance();
    engine::resetStorageStats();
    for (auto _ : state) store.flush();
    state.counters["writes"] = static_cast<double>(engine::storageStats().writeCalls);
}
BENCHMARK(BM_FlushUnchanged);

}  // namespace

BENCHMARK_MAIN();
