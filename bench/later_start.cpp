// Whole-process figures of the built game's starts, each taken from the operating system's own
// accounting of a `melvane --headless` child (wait4): the CPU time of a first start to the title
// (the resource archive unpacked into an empty cache), per MB unpacked and per file; the peak
// memory of a later start (the cache already complete) against that of ten minutes of play
// after one; the CPU time of a later start to the title (the median of 31), beside another
// build's when MELVANE_BENCH_BEFORE names its program; and the archive's size. Targets: archive
// at most 6.9 MB with the @2x pictures and 2.6 MB without; a later start's peak at most 22 MiB
// and within 2 MiB of the steady state; a later start's CPU at most 0.7 of 182a2d9's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct ChildCost {
    bool ok = false;
    double cpuSeconds = 0.0;
    double peakMib = 0.0;
};

/// Runs the game (`program`, by default this build's) headless on `folder`'s data and cache
/// with a script that waits `seconds` of game time, and returns what the child cost.
ChildCost runGame(const fs::path& folder, int seconds, const char* program = MELVANE_GAME_BINARY) {
    const fs::path script = folder / "script.txt";
    std::ofstream(script) << "wait " << seconds << "\nquit\n";
    std::vector<std::string> args = {program,       "--headless",
                                     "--seed",      "1",
                                     "--data-dir",  (folder / "data").string(),
                                     "--cache-dir", (folder / "cache").string(),
                                     "--script",    script.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ChildCost cost;
    if (spawned != 0) return cost;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return cost;
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    cost.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    cost.peakMib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return cost;
}

/// A scratch folder under MELVANE_BENCH_DIR (else the temporary folder), removed afterwards.
class Scratch {
public:
    Scratch() {
        const char* root = std::getenv("MELVANE_BENCH_DIR");
        path_ = (root != nullptr && *root != '\0') ? fs::path(root) : fs::temp_directory_path();
        path_ /= "melvane-bench-start-" + std::to_string(::getpid());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct Content {
    double megabytes = 0.0;
    int files = 0;
    int doubleSize = 0;
};

Content builtContent() {
    Content content;
    for (const auto& e : fs::recursive_directory_iterator(MELVANE_TEST_CONTENT_DIR)) {
        if (!e.is_regular_file()) continue;
        content.megabytes += static_cast<double>(e.file_size()) / 1e6;
        ++content.files;
        content.doubleSize += e.path().filename().string().find("@2x.") != std::string::npos;
    }
    return content;
}

void BM_FirstStartToTheTitle(benchmark::State& state) {
    const Content content = builtContent();
    double cpu = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        Scratch scratch;
        state.ResumeTiming();
        const ChildCost first = runGame(scratch.path(), 4);
        if (!first.ok) {
            state.SkipWithError("the game did not start");
            return;
        }
        cpu += first.cpuSeconds;
    }
    const double perRun = cpu / static_cast<double>(state.iterations());
    state.counters["cpu_s"] = perRun;
    state.counters["cpu_ms_per_MB"] = 1000.0 * perRun / content.megabytes;
    state.counters["cpu_ms_per_file"] = 1000.0 * perRun / content.files;
    state.counters["unpacked_MB"] = content.megabytes;
    state.counters["files"] = content.files;
    state.counters["archive_MB"] =
        static_cast<double>(fs::file_size(MELVANE_RESOURCE_ARCHIVE)) / 1e6;
    state.counters["archive_target_MB"] = content.doubleSize > 0 ? 6.9 : 2.6;
}
BENCHMARK(BM_FirstStartToTheTitle)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LaterStartPeakMemory(benchmark::State& state) {
    for (auto _ : state) {
        Scratch scratch;
        if (!runGame(scratch.path(), 4).ok) {
            state.SkipWithError("the first start failed");
            return;
        }
        const ChildCost later = runGame(scratch.path(), 20);
        const ChildCost steady = runGame(scratch.path(), 600);
        if (!later.ok || !steady.ok) {
            state.SkipWithError("a later start failed");
            return;
        }
        state.counters["later_start_peak_MiB"] = later.peakMib;
        state.counters["ten_minutes_peak_MiB"] = steady.peakMib;
        state.counters["above_steady_MiB"] = later.peakMib - steady.peakMib;
    }
}
BENCHMARK(BM_LaterStartPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A later start to the title: the game on the data folder and the cache a first start left,
// four seconds of play, and its end. With MELVANE_BENCH_BEFORE naming another build's program
// (an older build folder's melvane), its later starts, on a folder of its own, take turns with
// this build's (A B A B), and the ratio is the median of the pairs' ratios, so that a machine
// whose speed drifts during the run still compares like with like.
void BM_LaterStartToTheTitle(benchmark::State& state) {
    constexpr int kStarts = 31;
    const char* before = std::getenv("MELVANE_BENCH_BEFORE");
    const bool paired = before != nullptr && *before != '\0';
    for (auto _ : state) {
        Scratch scratch;
        const fs::path now = scratch.path() / "now", then = scratch.path() / "before";
        fs::create_directories(now);
        fs::create_directories(then);
        if (!runGame(now, 4).ok || (paired && !runGame(then, 4, before).ok)) {
            state.SkipWithError("the first start failed");
            return;
        }
        std::vector<double> cpu, beforeCpu, ratios;
        for (int i = 0; i < kStarts; ++i) {
            const ChildCost later = runGame(now, 4);
            const ChildCost old = paired ? runGame(then, 4, before) : ChildCost{};
            if (!later.ok || (paired && !old.ok)) {
                state.SkipWithError("a later start failed");
                return;
            }
            cpu.push_back(later.cpuSeconds);
            if (!paired) continue;
            beforeCpu.push_back(old.cpuSeconds);
            if (old.cpuSeconds > 0) ratios.push_back(later.cpuSeconds / old.cpuSeconds);
        }
        state.counters["cpu_ms"] = 1000.0 * median(cpu);
        if (paired) {
            state.counters["before_cpu_ms"] = 1000.0 * median(beforeCpu);
            state.counters["ratio_to_before"] = median(ratios);
        }
    }
}
BENCHMARK(BM_LaterStartToTheTitle)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
