// What one frame of the busiest board costs: the game's own update (collection, counters,
// belt, jar sale and the layout save), the whole engine frame around it with no renderer, the
// heap allocations the update makes, and the saved-file writes of a busy simulated minute.
//
// Every figure the table in scripts/bench shows is a counter here:
//   BM_GameLogicFrame     median_us, ratio_pct (median / 16.7 ms), allocs_quiet (allocations
//                         per update that creates no node), allocs_quiet_max, allocs_plain_max
//                         (the most in an update that creates no node and starts no counter
//                         pulse either)
//   BM_EngineFrame        median_us and ratio_pct of Director::stepFrame with no renderer
//   BM_StorageBusyMinute  writes_min, bytes_min, changes_min, writes_unchanged (writes in frames
//                         where nothing durable changed; must be 0)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <vector>

#include "BusyBoard.h"
#include "engine/core/Scheduler.h"
#include "engine/media/Label.h"
#include "engine/media/Sprite.h"
#include "engine/storage/FileUtils.h"

// --- Allocation counting --------------------------------------------------------------------
// Every operator new of the program goes through here; counting is switched on only around the
// game's update. The sanitizers' runtime brings its own operator new, so under them nothing is
// replaced and the counts stay 0.
#if defined(__SANITIZE_ADDRESS__)
#define MELVANE_COUNT_ALLOCATIONS 0
#else
#define MELVANE_COUNT_ALLOCATIONS 1
#endif
namespace {
bool gCountAllocations = false;
uint64_t gAllocations = 0;
}  // namespace

#if MELVANE_COUNT_ALLOCATIONS
namespace {
void* allocate(std::size_t size) {
    if (gCountAllocations) ++gAllocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* allocateAligned(std::size_t size, std::align_val_t align) {
    if (gCountAllocations) ++gAllocations;
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (std::max<std::size_t>(size, 1) + a - 1) / a * a)) {
        return p;
    }
    throw std::bad_alloc();
}
}  // namespace

// The replacements pair malloc with free on purpose; GCC cannot see that through inlining.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t align) {
    return allocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return allocateAligned(size, align);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
#endif

namespace {

using melvane::bench::BusyBoard;
using melvane::bench::TimedPlayArea;

constexpr double kFrameBudgetSeconds = 1.0 / 60.0;
constexpr int kFramesPerMinute = 60 * 60;

// --- What one update did, filled in by the hooks ---------------------------------------------
struct UpdateWatch {
    TimedPlayArea* area = nullptr;
    std::size_t childrenBefore = 0;
    uint64_t allocationsBefore = 0;
    std::array<float, PlayArea::kRows * PlayArea::kCols> depthBefore{};
    int jarsBefore = 0;
    int jarsAfterLastUpdate = 0;
    bool countersIdleBefore[2] = {};

    // Results of the last update.
    bool createdNode = false;
    bool pulsedCounter = false;  // a counting label started its pulse (an action)
    uint64_t allocations = 0;
    int deliveries = 0;
    int sales = 0;
    int jarsMade = 0;  // by the jar timer (an action) since the previous update
};
UpdateWatch gWatch;

int jarsOnBelt(const PlayArea& area) {
    int jars = 0;
    for (const auto& child : area.beltLayer->getChildren()) jars += child->getTag() == 1 ? 1 : 0;
    return jars;
}

void beforeUpdate() {
    UpdateWatch& w = gWatch;
    w.childrenBefore = w.area->getChildrenCount();
    for (int r = 0; r < PlayArea::kRows; ++r) {
        for (int c = 0; c < PlayArea::kCols; ++c) {
            w.depthBefore[r * PlayArea::kCols + c] = w.area->imageMove[r][c]->getPositionZ();
        }
    }
    w.jarsBefore = jarsOnBelt(*w.area);
    w.countersIdleBefore[0] = w.area->coinLabel->getNumberOfRunningActions() == 0;
    w.countersIdleBefore[1] = w.area->jarLabel->getNumberOfRunningActions() == 0;
    w.jarsMade = std::max(0, w.jarsBefore - w.jarsAfterLastUpdate);
    w.allocationsBefore = gAllocations;
    gCountAllocations = true;
}

void afterUpdate() {
    gCountAllocations = false;
    UpdateWatch& w = gWatch;
    w.allocations = gAllocations - w.allocationsBefore;
    w.createdNode = w.area->getChildrenCount() > w.childrenBefore;
    w.pulsedCounter =
        (w.countersIdleBefore[0] && w.area->coinLabel->getNumberOfRunningActions() > 0) ||
        (w.countersIdleBefore[1] && w.area->jarLabel->getNumberOfRunningActions() > 0);
    w.deliveries = 0;
    for (int r = 0; r < PlayArea::kRows; ++r) {
        for (int c = 0; c < PlayArea::kCols; ++c) {
            const bool wasOpen = w.depthBefore[r * PlayArea::kCols + c] == 0.f;
            w.deliveries += wasOpen && w.area->imageMove[r][c]->getPositionZ() != 0.f ? 1 : 0;
        }
    }
    w.jarsAfterLastUpdate = jarsOnBelt(*w.area);
    w.sales = std::max(0, w.jarsBefore - w.jarsAfterLastUpdate);
}

void watch(BusyBoard& board) {
    gWatch = UpdateWatch{};
    gWatch.area = &board.area();
    gWatch.jarsAfterLastUpdate = jarsOnBelt(board.area());
    board.area().beforeUpdate = beforeUpdate;
    board.area().afterUpdate = afterUpdate;
}

struct Spread {
    double median = 0.0;
    double p99 = 0.0;
    double max = 0.0;
};

Spread spreadOf(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100], samples.back()};
}

void reportTimes(benchmark::State& state, const std::vector<double>& seconds) {
    const Spread s = spreadOf(seconds);
    state.counters["median_us"] = s.median * 1e6;
    state.counters["p99_us"] = s.p99 * 1e6;
    state.counters["max_us"] = s.max * 1e6;
    state.counters["ratio_pct"] = s.median / kFrameBudgetSeconds * 100.0;
}

// The game's update alone, frame after frame of the busy board; the rest of each frame runs
// untimed around it.
void BM_GameLogicFrame(benchmark::State& state) {
    BusyBoard board("logic");
    watch(board);
    std::vector<double> seconds;
    seconds.reserve(static_cast<std::size_t>(state.max_iterations));
    uint64_t quietFrames = 0, quietAllocations = 0, quietMax = 0;
    uint64_t nodeFrames = 0, nodeAllocations = 0;
    uint64_t plainFrames = 0, plainMax = 0;  // quiet frames that start no counter pulse either
    for (auto _ : state) {
        board.keepBoostsRunning();
        board.stepFrame();
        const double t = board.area().lastUpdateSeconds;
        state.SetIterationTime(t);
        seconds.push_back(t);
        if (gWatch.createdNode) {
            ++nodeFrames;
            nodeAllocations += gWatch.allocations;
        } else {
            ++quietFrames;
            quietAllocations += gWatch.allocations;
            quietMax = std::max(quietMax, gWatch.allocations);
            if (!gWatch.pulsedCounter) {
                ++plainFrames;
                plainMax = std::max(plainMax, gWatch.allocations);
            }
        }
    }
    reportTimes(state, seconds);
    state.counters["allocs_quiet"] =
        quietFrames ? static_cast<double>(quietAllocations) / static_cast<double>(quietFrames) : 0;
    state.counters["allocs_quiet_max"] = static_cast<double>(quietMax);
    state.counters["allocs_node"] =
        nodeFrames ? static_cast<double>(nodeAllocations) / static_cast<double>(nodeFrames) : 0;
    state.counters["quiet_frames"] = static_cast<double>(quietFrames);
    state.counters["plain_frames"] = static_cast<double>(plainFrames);
    state.counters["allocs_plain_max"] = static_cast<double>(plainMax);
    state.counters["node_frames"] = static_cast<double>(nodeFrames);
}
BENCHMARK(BM_GameLogicFrame)
    ->UseManualTime()
    ->Iterations(5 * kFramesPerMinute)
    ->Unit(benchmark::kMicrosecond);

// The whole engine frame with no renderer: input, actions (ten flight loops, belt, wheels),
// skeletons and particles, the update, the timers.
void BM_EngineFrame(benchmark::State& state) {
    BusyBoard board("engine");
    std::vector<double> seconds;
    seconds.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        board.keepBoostsRunning();
        const auto start = std::chrono::steady_clock::now();
        board.stepFrame();
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(t);
        seconds.push_back(t);
    }
    reportTimes(state, seconds);
}
BENCHMARK(BM_EngineFrame)
    ->UseManualTime()
    ->Iterations(2 * kFramesPerMinute)
    ->Unit(benchmark::kMicrosecond);

// Saved-file writes of busy simulated minutes, against the durable changes they carry (a lap's
// honey, a jar made, a jar sold). A frame in which none of these happened must write nothing.
void BM_StorageBusyMinute(benchmark::State& state) {
    BusyBoard board("storage");
    watch(board);
    constexpr int kMinutes = 3;
    uint64_t writes = 0, bytes = 0, changes = 0, unchangedWrites = 0, deliveries = 0;
    for (auto _ : state) {
        engine::resetStorageStats();
        for (int frame = 0; frame < kMinutes * kFramesPerMinute; ++frame) {
            board.keepBoostsRunning();
            const uint64_t before = engine::storageStats().writeCalls;
            board.stepFrame();
            const uint64_t frameWrites = engine::storageStats().writeCalls - before;
            // The jar timer is an action, so the jar it made this frame is already on the belt
            // when the update looks.
            const int frameChanges = gWatch.deliveries + gWatch.sales + gWatch.jarsMade;
            if (frameChanges == 0) unchangedWrites += frameWrites;
            changes += static_cast<uint64_t>(frameChanges);
            deliveries += static_cast<uint64_t>(gWatch.deliveries);
        }
        const auto stats = engine::storageStats();
        writes += stats.writeCalls;
        bytes += stats.bytesWritten;
    }
    const double minutes = static_cast<double>(state.iterations()) * kMinutes;
    state.counters["writes_min"] = static_cast<double>(writes) / minutes;
    state.counters["bytes_min"] = static_cast<double>(bytes) / minutes;
    state.counters["changes_min"] = static_cast<double>(changes) / minutes;
    state.counters["deliveries_min"] = static_cast<double>(deliveries) / minutes;
    state.counters["writes_per_change"] =
        changes ? static_cast<double>(writes) / static_cast<double>(changes) : 0.0;
    state.counters["writes_unchanged"] = static_cast<double>(unchangedWrites);
}
BENCHMARK(BM_StorageBusyMinute)->Iterations(1)->Unit(benchmark::kMillisecond);

// The writes one purchase makes, its frame's layout save included. The busy board is full, so
// the purchase goes into a slot emptied for it.
void BM_StorageWritesPerPurchase(benchmark::State& state) {
    BusyBoard board("purchase");
    PlayArea& area = board.area();
    uint64_t writes = 0, purchases = 0;
    for (auto _ : state) {
        area.imageBlock[1][5]->setTag(0);
        board.stepFrame();
        engine::resetStorageStats();
        if (area.purchaseNewbee(1) != PlayArea::kBought) {
            state.SkipWithError("the purchase was refused");
            break;
        }
        board.stepFrame();
        writes += engine::storageStats().writeCalls;
        ++purchases;
    }
    state.counters["writes_per_purchase"] =
        purchases ? static_cast<double>(writes) / static_cast<double>(purchases) : 0.0;
}
BENCHMARK(BM_StorageWritesPerPurchase)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
