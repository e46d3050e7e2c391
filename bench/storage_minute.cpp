// Saves as a player's device makes them: the busy board stepped in real time, one frame every
// 1/60 s of the wall clock as a window steps it, with the saves going to MELVANE_BENCH_DIR and
// syncing as a window run syncs. MELVANE_BENCH_SECONDS sets the length (default 60).
//
// Counters of BM_BusyMinuteRealTime: frame time of the whole headless frame (median_us, p99_us,
// worst_ms, over_16ms and over_20ms frames per minute), atomic writes and their kB per minute.
// How many fsyncs the run makes and on which thread is counted from outside the process (strace
// in scripts/bench --storage), so the same figures come from any build: the minute is marked by
// a getppid() call at its start and one at its end, which nothing else in the game makes.
// With MELVANE_BENCH_DEVICE_STAT naming the block device's stat file of the disk the saves go
// to, phys_kB_min is what that device received during the minute (the file system synced just
// before and just after, so nothing from before is counted and nothing written is left out).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BusyBoard.h"
#include "engine/storage/FileUtils.h"

namespace {

double runSeconds() {
    const char* text = std::getenv("MELVANE_BENCH_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : 60.0;
}

// Sectors written to the device so far, after syncing the file system of `folder`; 0 when no
// device is named.
uint64_t sectorsWritten(const std::string& folder) {
    const char* stat = std::getenv("MELVANE_BENCH_DEVICE_STAT");
    if (stat == nullptr || *stat == '\0') return 0;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    std::ifstream in(stat);
    uint64_t field = 0;
    for (int i = 0; i < 7; ++i) in >> field;  // the seventh field: sectors written
    return field;
}

void BM_BusyMinuteRealTime(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const double seconds = runSeconds();
    const int frames = static_cast<int>(seconds * 60.0);
    std::vector<double> times;
    times.reserve(static_cast<size_t>(frames));
    uint64_t writes = 0, bytes = 0, sectors = 0;
    for (auto _ : state) {
        melvane::bench::BusyBoard board("minute");
        const uint64_t sectorsBefore = sectorsWritten(board.folder());
        ::getppid();
        engine::resetStorageStats();
        const auto frameLength =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60.0));
        auto next = Clock::now();
        for (int i = 0; i < frames; ++i) {
            board.keepBoostsRunning();
            const auto start = Clock::now();
            board.stepFrame();
            times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            next += frameLength;
            std::this_thread::sleep_until(next);
        }
        engine::FileUtils::instance().checkpoints().finish();  // as the game does at exit
        const auto stats = engine::storageStats();
        writes += stats.writeCalls;
        bytes += stats.bytesWritten;
        ::getppid();
        sectors += sectorsWritten(board.folder()) - sectorsBefore;
    }
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times[static_cast<size_t>(q * (times.size() - 1))]; };
    const double minutes = seconds / 60.0 * static_cast<double>(state.iterations());
    state.counters["median_us"] = at(0.5) * 1e6;
    state.counters["p99_us"] = at(0.99) * 1e6;
    state.counters["worst_ms"] = times.back() * 1e3;
    state.counters["over_16ms"] =
        static_cast<double>(times.end() - std::upper_bound(times.begin(), times.end(), 1.0 / 60)) /
        minutes;
    state.counters["over_20ms"] =
        static_cast<double>(times.end() - std::upper_bound(times.begin(), times.end(), 0.020)) /
        minutes;
    state.counters["writes_min"] = static_cast<double>(writes) / minutes;
    state.counters["kB_min"] = static_cast<double>(bytes) / 1000.0 / minutes;
    state.counters["phys_kB_min"] = static_cast<double>(sectors) * 512.0 / 1024.0 / minutes;
}
BENCHMARK(BM_BusyMinuteRealTime)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
