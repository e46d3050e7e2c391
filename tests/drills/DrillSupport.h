// What the reliability drills share: a game booted through the real start-up on a data folder
// of the drill's choosing, a seeded busy player (eggs, merges, flights, purchases, level-ups,
// swipes, stray taps), and the checks that a saved state is whole and a board layout valid.
#pragma once

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "GameApp.h"
#include "Globals.h"
#include "HostBridge.h"
#include "NativeInterface.h"
#include "PlayArea.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Runtime.h"
#include "engine/media/Audio.h"
#include "engine/media/Skeleton.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/storage/PropertyList.h"
#include "services/AdService.h"
#include "services/Analytics.h"
#include "support/SimulatedDisk.h"
#include "support/TempFolder.h"

namespace drills {

// Sanitizer builds run about ten times slower: they take a seeded share of the cases (every
// case still runs in the normal build), never none.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

/// Whether case `index` runs in this build: all of them normally, one in `share` under the
/// sanitizers (the first always runs). MELVANE_DRILL_ALL=1 runs them all anywhere.
inline bool caseRuns(size_t index, size_t share = 4) {
    static const bool all = [] {
        const char* v = std::getenv("MELVANE_DRILL_ALL");
        return v != nullptr && std::string(v) == "1";
    }();
    return all || !kSanitized || index % share == 0;
}

/// A folder for one case, removed with what is in it. In memory when the machine has a
/// memory file system: the drills save thousands of times, and each save syncs the disk.
class DrillFolder {
public:
    DrillFolder() {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "melvane-drill-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern + "/";
    }
    ~DrillFolder() {
        // The checkpoint worker may be writing a backup into the folder.
        engine::FileUtils::instance().checkpoints().finish();
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    DrillFolder(const DrillFolder&) = delete;
    DrillFolder& operator=(const DrillFolder&) = delete;

    /// Ends with '/'.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

/// The right to mount a small memory file system. Root has it. An ordinary user gets it where
/// the kernel allows unprivileged user namespaces: the drills' process enters a user and mount
/// namespace of its own before its first thread (unshare refuses a process with threads),
/// mapping the user to itself, so files keep their owner and the games a drill starts run as
/// that user. The namespace's capabilities are raised only around a mount: everything else
/// still meets the permissions an ordinary user meets. ext4 images and FUSE would need the real
/// root (a loop device, /dev/fuse); the drills use tmpfs alone.
class MountRight {
public:
    static MountRight& get() {
        static MountRight right;
        return right;
    }
    bool available() const { return why_.empty(); }
    /// Why there is no right to mount, for a skip's message.
    const std::string& why() const { return why_; }

    /// Runs `mount` with CAP_SYS_ADMIN raised in the drills' own namespace (as root: as it is).
    template <class F>
    int withRight(F mount) {
        if (!inNamespace_) return mount();
        setAdmin(true);
        const int result = mount();
        const int err = errno;
        setAdmin(false);
        errno = err;
        return result;
    }

    /// Called once before main (see kMountRight below).
    bool enter() {
        if (::geteuid() == 0) return true;
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            why_ = std::string(
                       "not root, and the kernel gives this user no user namespace "
                       "to mount in (unshare: ") +
                   std::strerror(errno) + "; a chroot, a container or a kernel setting forbids it)";
            return false;
        }
        auto write = [](const char* file, const std::string& text) {
            std::ofstream out(file);
            out << text;
            out.flush();
            return static_cast<bool>(out);
        };
        if (!write("/proc/self/setgroups", "deny") ||
            !write("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !write("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
            why_ = "not root, and the user namespace's identity map cannot be written";
            return false;
        }
        inNamespace_ = true;
        setAdmin(false);
        return true;
    }

private:
    MountRight() = default;
    // Only the effective set changes; the permitted one keeps what the namespace gave.
    void setAdmin(bool on) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) return;
        data[0].effective = on ? (1u << CAP_SYS_ADMIN) : 0;
        data[1].effective = 0;
        ::syscall(SYS_capset, &header, data);
    }

    bool inNamespace_ = false;
    std::string why_;
};

inline const bool kMountRight = MountRight::get().enter();

/// A small memory file system (256 KiB unless told) mounted over a folder of its own, 0700 as a
/// disk of the player's own (the game refuses a data folder others may write into); needs the
/// right to mount (MountRight).
class TinyDisk {
public:
    explicit TinyDisk(std::string size = "256k")
        : options_("size=" + std::move(size) + ",mode=0700") {
        std::filesystem::create_directories(folder_.path() + "disk");
        MountRight& right = MountRight::get();
        mounted_ = right.available() && right.withRight([&] {
            return ::mount("tmpfs", dir().c_str(), "tmpfs", 0, options_.c_str());
        }) == 0;
        if (!mounted_) why_ = right.available() ? std::strerror(errno) : right.why();
    }
    ~TinyDisk() {
        if (mounted_)
            MountRight::get().withRight([&] { return ::umount2(dir().c_str(), MNT_DETACH); });
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::string dir() const { return folder_.path() + "disk/"; }

    /// Writes a filler file until the disk refuses another byte. Each save frees the version
    /// it replaces (of the file or of its backup), which would give the next save its room back
    /// on a full disk: another name for each file keeps that room taken, as another program
    /// filling the disk would.
    void fill() {
        for (const auto& entry : std::filesystem::directory_iterator(dir())) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.rfind("pinned-", 0) != 0) {
                ::link(entry.path().c_str(), (dir() + "pinned-" + std::to_string(pins_++)).c_str());
            }
        }
        std::FILE* out = std::fopen((dir() + "filler").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::setvbuf(out, nullptr, _IONBF, 0);
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), out) == block.size()) {
        }
        while (std::fputc('x', out) != EOF) {
        }
        std::fclose(out);
    }
    void unfill() {
        std::filesystem::remove(dir() + "filler");
        for (int i = 0; i < pins_; ++i)
            std::filesystem::remove(dir() + "pinned-" + std::to_string(i));
    }

    void setReadOnly(bool readOnly) {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        // A file open for writing at that moment (the checkpoint worker's copy) makes the
        // kernel refuse to turn the disk read-only; it is closed once that write ends, which a
        // busy machine may take long over. The bound only turns a hang into a failure.
        int result = -1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        do {
            result = MountRight::get().withRight(
                [&] { return ::mount("tmpfs", dir().c_str(), "tmpfs", flags, options_.c_str()); });
            if (result == 0 || errno != EBUSY) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < until);
        ASSERT_EQ(result, 0) << std::strerror(errno);
    }

private:
    std::string options_;
    DrillFolder folder_;
    bool mounted_ = false;
    int pins_ = 0;
    std::string why_;
};

inline std::string contentDir() {
    return MELVANE_TEST_CONTENT_DIR;
}

inline std::string slotKey(const char* format, int r, int c) {
    char key[48];
    std::snprintf(key, sizeof key, format, r, c);
    return key;
}

/// The saved amounts as a restarted game would read them.
struct Amounts {
    unsigned long long coins = 0, jars = 0, progress = 0;
    int level = 0;
    std::array<unsigned long long, 30> prices{};

    static Amounts read() {
        Amounts a;
        a.coins = NativeInterface::GetCoin();
        a.jars = NativeInterface::GetJar();
        a.progress = NativeInterface::getJarTargetForLevel();
        a.level = NativeInterface::getCurLevel();
        for (int level = 1; level <= 30; ++level) {
            a.prices[static_cast<size_t>(level - 1)] = NativeInterface::getBeePrice(level);
        }
        return a;
    }
    bool operator==(const Amounts&) const = default;
};

/// The engine of one game process on `dataDir`, on `disk` (nullptr: the real file system).
inline std::unique_ptr<engine::Runtime> runtimeOn(
    const std::string& dataDir, engine::FileSystem* disk = nullptr,
    engine::Checkpoints::Mode mode = engine::Checkpoints::Mode::Worker) {
    engine::Storage::Options storage;
    storage.writablePath = dataDir;
    storage.mode = mode;
    if (disk) storage.fileSystem = std::make_unique<testsupport::DiskView>(*disk);
    return std::make_unique<engine::Runtime>(std::move(storage));
}

/// One game process's life inside the test process: boot, play, shut down.
class Game {
public:
    /// Starts the game on `dataDir` the way a host does: fresh memory copies of the saved files,
    /// start-up (first-run defaults when the store says so), then the game scene.
    /// `disk`: the file system the data folder is on (nullptr: the real one; a simulated disk
    /// is seen through a view, so that it outlives the game).
    explicit Game(const std::string& dataDir, uint64_t seed = 20261222,
                  const std::string& content = contentDir(), engine::FileSystem* disk = nullptr,
                  engine::Checkpoints::Mode mode = engine::Checkpoints::Mode::Worker) {
        engine_ = runtimeOn(dataDir, disk, mode);
        runtime_ = std::make_unique<engine::HeadlessRuntime>();
        engine::KeyValueStore::instance().reload();
        NativeInterface::reloadSavedGame();
        engine::TextureRegistry::instance().clear();
        engine::clearSkeletonCache();
        resetGlobals();
        engine::AudioEngine::instance().reset();
        services::setAds(std::make_unique<services::RecordingAdService>());
        services::setAnalytics(std::make_unique<services::RecordingAnalytics>());
        engine::seedRandom(seed);
        rng_.seed(static_cast<uint32_t>(seed));

        auto bridge = std::make_unique<RecordingHostBridge>();
        bridge->cashPath = content;
        setHostBridge(std::move(bridge));
        GameApp& app = GameApp::create();
        app.setRenderViewReady(true);
        app.setFirstScene([] { return PlayArea::createScene(); });
        app.applicationDidFinishLaunching();
        engine::Scene* scene = engine::Director::instance().getRunningScene();
        if (scene != nullptr && !scene->getChildren().empty()) {
            play_ = dynamic_cast<PlayArea*>(scene->getChildren().front().get());
        }
        runtime_->stepFrames(1);
    }

    /// Shuts down as a host would: the scene goes, then the application object. Nothing is
    /// saved here; every change is already on disk.
    ~Game() {
        play_ = nullptr;
        runtime_.reset();
        GameApp::destroy();
        setHostBridge(nullptr);
        engine_.reset();
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    PlayArea* play() const { return play_; }
    engine::HeadlessRuntime& runtime() { return *runtime_; }

    /// Plays like a busy player for `seconds` of simulated time: one move about every half
    /// second, chosen by the seeded generator. `afterStep` runs after every move.
    template <class F>
    void playFor(double seconds, F&& afterStep) {
        const int steps = static_cast<int>(seconds / kStepSeconds);
        for (int i = 0; i < steps && play_ != nullptr; ++i) {
            oneMove();
            // A popup stops touches to the board; a player closes it again.
            play_->removeChildByTag(PlayArea::kPopupTag);
            runtime_->advance(kStepSeconds);
            afterStep();
        }
    }
    void playFor(double seconds) {
        playFor(seconds, [] {});
    }

    static constexpr double kStepSeconds = 0.5;

private:
    engine::Vec2 onScreen(const engine::Node* node) const {
        return node->getParent()->convertToWorldSpace(node->getPosition());
    }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    struct Slot {
        int r, c;
    };

    void oneMove() {
        PlayArea& p = *play_;
        std::vector<Slot> eggs, resting;
        for (int r = 0; r < PlayArea::kRows; ++r) {
            for (int c = 0; c < PlayArea::kCols; ++c) {
                if (p.imageBlock[r][c]->getTag() != 1) continue;
                if (p.imageMove[r][c]->getTag() == 0) {
                    eggs.push_back({r, c});
                } else if (p.imageMove[r][c]->getName() != "inmove") {
                    resting.push_back({r, c});
                }
            }
        }
        switch (pick(10)) {
            case 0:
            case 1:
                if (!eggs.empty()) {
                    const Slot s = eggs[static_cast<size_t>(pick(static_cast<int>(eggs.size())))];
                    runtime_->tap(onScreen(p.imageMove[s.r][s.c]));
                }
                break;
            case 2:
            case 3:
                // A merge when two resting bees share a level, else an exchange or a miss.
                if (resting.size() >= 2) {
                    Slot a = resting[static_cast<size_t>(pick(static_cast<int>(resting.size())))];
                    Slot b = resting[static_cast<size_t>(pick(static_cast<int>(resting.size())))];
                    for (const Slot& x : resting) {
                        for (const Slot& y : resting) {
                            if ((x.r != y.r || x.c != y.c) && p.imageMove[x.r][x.c]->getTag() ==
                                                                  p.imageMove[y.r][y.c]->getTag()) {
                                a = x;
                                b = y;
                            }
                        }
                    }
                    runtime_->drag(onScreen(p.imageMove[a.r][a.c]),
                                   onScreen(p.imageBlock[b.r][b.c]));
                }
                break;
            case 4:
            case 5:
                // Off to the flight track, onto the highest open marker.
                if (!resting.empty()) {
                    const Slot s =
                        resting[static_cast<size_t>(pick(static_cast<int>(resting.size())))];
                    engine::Sprite* marker = p.flightSlots[0];
                    for (engine::Sprite* m : p.flightSlots) {
                        if (m->isVisible()) marker = m;
                    }
                    runtime_->drag(onScreen(p.imageMove[s.r][s.c]), onScreen(marker));
                }
                break;
            case 6:
                runtime_->tap(onScreen(p.singleBeeBuyButton));
                break;
            case 7:
                runtime_->tap(onScreen(p.levelUpButton));
                break;
            case 8:
                // A swipe along the belt.
                runtime_->drag({200.f, 100.f}, {800.f, 100.f}, 0.1f);
                break;
            default:
                runtime_->tap({static_cast<float>(pick(1024)), static_cast<float>(pick(768))});
                break;
        }
    }

    std::unique_ptr<engine::Runtime> engine_;  // this process's engine, on its data folder
    std::unique_ptr<engine::HeadlessRuntime> runtime_;
    PlayArea* play_ = nullptr;
    std::mt19937 rng_;
};

/// A board layout as the store holds it, or as a booted scene shows it, is one the game can
/// have made: plates free or taken, occupants an egg or a bee of level 1 to 30, the flight
/// counters in range and agreeing with the bees on the track. Empty when valid, else why not.
inline std::string layoutProblem(const PlayArea& p) {
    int flying = 0;
    for (int r = 0; r < PlayArea::kRows; ++r) {
        for (int c = 0; c < PlayArea::kCols; ++c) {
            const int block = p.imageBlock[r][c]->getTag();
            const int move = p.imageMove[r][c]->getTag();
            const std::string where = "slot " + std::to_string(r) + "," + std::to_string(c);
            if (block != 0 && block != 1) return where + ": plate tag " + std::to_string(block);
            if (block == 0) continue;
            if (move < 0 || move > 30) return where + ": occupant tag " + std::to_string(move);
            if (move > 0 && p.imageMove[r][c]->getName() == "inmove") ++flying;
        }
    }
    if (p.maxBeeCanMove < 0 || p.maxBeeCanMove > 9) {
        return "maxBeeCanMove " + std::to_string(p.maxBeeCanMove);
    }
    if (p.beeMoveCount != flying) {
        return "beeMoveCount " + std::to_string(p.beeMoveCount) + " with " +
               std::to_string(flying) + " bees flying";
    }
    if (flying > p.maxBeeCanMove + 1) return std::to_string(flying) + " bees on the track";
    return "";
}

/// Both saved files of `dir` parse as they lie on disk (no recovery needed).
inline std::string filesProblem(const std::string& dir) {
    for (const char* name : {NativeInterface::kSavedGameFile, engine::KeyValueStore::kFileName}) {
        const std::string path = dir + name;
        if (!std::filesystem::exists(path)) continue;
        std::string why;
        if (!engine::parsePlist(testsupport::readText(path), &why)) {
            return std::string(name) + " does not parse: " + why;
        }
    }
    return "";
}

/// A saved state worth damaging: the first start, then a board with eggs, resting and flying
/// bees, coins to buy with and a level-up nearly earned.
inline void writeBusyState(const std::string& dir, engine::FileSystem* disk = nullptr) {
    { Game first(dir, 20261222, contentDir(), disk); }
    const auto runtime = runtimeOn(dir, disk);
    auto& store = engine::KeyValueStore::instance();
    store.reload();
    NativeInterface::reloadSavedGame();
    const int levels[2][6] = {{1, 1, 2, 0, 3, -1}, {4, 4, -1, 5, 0, 7}};
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 6; ++c) {
            const int level = levels[r][c];
            store.setInt(slotKey("imageBlock_%d_%d_tag", r, c), level < 0 ? 0 : 1);
            store.setInt(slotKey("imageMove_%d_%d_tag", r, c), level < 0 ? 0 : level);
            const bool flies = (r == 0 && c == 4) || (r == 1 && c == 5);
            store.setString(slotKey("imageMove_%d_%d_name", r, c), level == 0 ? "3"
                                                                   : flies    ? "inmove"
                                                                              : "");
        }
    }
    store.setInt("beeMoveCount", 2);
    store.setInt("maxBeeCanMove", 2);
    store.setInt("whichLavel", 3);
    store.setInt("lastBee", 7);
    store.setBool("isHint", true);
    store.setBool("eaggBrekHint", true);
    store.setBool("moveHint", true);
    store.setBool("isHintSwipe", false);
    store.setInt("hintScreenCounter", 2);
    store.setBool("isBeeUpgrade10", true);
    store.setInt("TotaleLife", 3);
    store.flush();
    NativeInterface::setCoin(250000);
    NativeInterface::setJar(40);
    NativeInterface::addJarTargetForLevel(1990);
    NativeInterface::updateBeePrice(1);
    // As a session's end does: the backups hold this state, synced.
    engine::FileUtils::instance().checkpoints().finish();
}

/// The busy saved state, made once through the real start-up and copied into each case.
inline const std::string& busyTemplate() {
    static DrillFolder folder;
    static const bool made = [] {
        writeBusyState(folder.path());
        return true;
    }();
    (void)made;
    return folder.path();
}

}  // namespace drills
