// How long the desktop host takes to open the resource archive at every start: decrypting it
// in memory, the whole unpack into an empty cache folder, and a start whose cache already
// holds the archive (only the manifest is decrypted, the files are looked at, none written);
// and the digests that check the content at each unpack.
// BM_UnpackSyntheticArchive/FILES/KB splits an unpack's cost into what each file costs (every
// entry has its own key, derived from the credential and the entry's salt) and what each MB
// costs (decryption, its authentication code, inflating, the digest, the writes).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BuildSettings.h"
#include "host/desktop/ResourceArchive.h"
#include "host/desktop/Sha256.h"
#include "host/desktop/tools/ArchivePacker.h"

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

// The digest of every file the manifest names, checked at each unpack: about 8 MB of content.
void BM_DigestOfTheContent(benchmark::State& state) {
    const std::string bytes = builtArchive();
    std::string error;
    auto entries = desktop::readResourceArchive(bytes, archiveCredential(), &error);
    if (!entries) {
        state.SkipWithError(error.c_str());
        return;
    }
    size_t hashed = 0;
    for (auto _ : state) {
        hashed = 0;
        for (const auto& e : *entries) {
            benchmark::DoNotOptimize(desktop::Sha256::hex(e.bytes));
            hashed += e.bytes.size();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * hashed));
}
BENCHMARK(BM_DigestOfTheContent)->Unit(benchmark::kMillisecond);

/// A scratch cache folder, removed with what is in it; empty path when none could be made.
class ScratchCache {
public:
    ScratchCache() {
        std::string dir =
            (std::filesystem::temp_directory_path() / "melvane-bench-XXXXXX").string();
        if (mkdtemp(dir.data())) path_ = dir;
    }
    ~ScratchCache() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchCache(const ScratchCache&) = delete;
    ScratchCache& operator=(const ScratchCache&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

/// Unpacks the built archive into `dir`; false (the benchmark skipped) when that fails.
bool unpackInto(benchmark::State& state, const std::string& dir,
                desktop::UnpackReport* report = nullptr) {
    std::string error;
    if (dir.empty()) error = "no temporary folder";
    if (error.empty() && desktop::unpackResourceArchive(MELVANE_RESOURCE_ARCHIVE,
                                                        archiveCredential(), dir, &error, report)) {
        return true;
    }
    state.SkipWithError(error.c_str());
    return false;
}

void BM_UnpackBuiltArchiveToCache(benchmark::State& state) {
    const ScratchCache cache;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove_all(cache.path() + "/", ec);
        state.ResumeTiming();
        if (!unpackInto(state, cache.path())) break;
    }
}
BENCHMARK(BM_UnpackBuiltArchiveToCache)->Unit(benchmark::kMillisecond);

void BM_StartWithTheCacheComplete(benchmark::State& state) {
    const ScratchCache cache;
    if (!unpackInto(state, cache.path())) return;
    for (auto _ : state) {
        desktop::UnpackReport report;
        if (!unpackInto(state, cache.path(), &report)) break;
        if (!report.alreadyUnpacked) {
            state.SkipWithError("the complete cache was unpacked again");
            break;
        }
    }
}
BENCHMARK(BM_StartWithTheCacheComplete)->Unit(benchmark::kMillisecond);

void BM_UnpackSyntheticArchive(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const size_t bytesPerFile = static_cast<size_t>(state.range(1)) * 1024;
    const ScratchCache cache;
    if (cache.path().empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // Bytes that do not deflate, as in the pictures and sounds.
    std::vector<desktop::ArchiveEntry> entries;
    uint32_t x = 2463534242u;
    for (int i = 0; i < files; ++i) {
        std::string bytes(bytesPerFile, '\0');
        for (char& c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        entries.push_back({"file" + std::to_string(1000 + i) + ".png", std::move(bytes)});
    }
    const std::string archive = cache.path() + "/archive.melvane";
    std::string error;
    if (!desktop::packResourceArchive(entries, archive, archiveCredential(), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string into = cache.path() + "/cache";
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove_all(into, ec);
        state.ResumeTiming();
        if (!desktop::unpackResourceArchive(archive, archiveCredential(), into, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files * bytesPerFile));
    state.counters["time_per_file"] = benchmark::Counter(
        static_cast<double>(files),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The same 7.5 MB in one file and in 375, and 375 files of 1 KB.
BENCHMARK(BM_UnpackSyntheticArchive)
    ->Args({1, 7500})
    ->Args({375, 20})
    ->Args({375, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
