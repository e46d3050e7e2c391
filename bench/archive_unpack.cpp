// How long the desktop host takes to open the resource archive at every start: decrypting it
// in memory, the whole unpack into an empty cache folder, and a start whose cache already
// holds the archive (only the manifest is decrypted, the files are looked at, none written).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "BuildSettings.h"
#include "host/desktop/ResourceArchive.h"

namespace {

std::string builtArchive() {
    std::ifstream in(MELVANE_RESOURCE_ARCHIVE, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_DecryptBuiltArchive(benchmark::State& state) {
    const std::string bytes = builtArchive();
    size_t unpacked = 0;
    for (auto _ : state) {
        std::string error;
        auto entries = desktop::readResourceArchive(bytes, archiveCredential(), &error);
        if (!entries) {
            state.SkipWithError(error.c_str());
            return;
        }
        unpacked = 0;
        for (const auto& e : *entries) unpacked += e.bytes.size();
        benchmark::DoNotOptimize(entries);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * unpacked));
    state.counters["archive_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecryptBuiltArchive)->Unit(benchmark::kMillisecond);

void BM_UnpackBuiltArchiveToCache(benchmark::State& state) {
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / "melvane-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir);
        state.ResumeTiming();
        std::string error;
        if (!desktop::unpackResourceArchive(MELVANE_RESOURCE_ARCHIVE, archiveCredential(), dir,
                                            &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_UnpackBuiltArchiveToCache)->Unit(benchmark::kMillisecond);

void BM_StartWithTheCacheComplete(benchmark::State& state) {
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / "melvane-bench-XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string error;
    if (!desktop::unpackResourceArchive(MELVANE_RESOURCE_ARCHIVE, archiveCredential(), dir,
                                        &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        desktop::UnpackReport report;
        if (!desktop::unpackResourceArchive(MELVANE_RESOURCE_ARCHIVE, archiveCredential(), dir,
                                            &error, &report) ||
            !report.alreadyUnpacked) {
            state.SkipWithError("the complete cache was unpacked again");
            break;
        }
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_StartWithTheCacheComplete)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
