// The busiest board a player keeps: all twelve slots hold bees, ten of them on the flight
// track, the booster and the speed-up running and jars in stock for the belt. The game scene is
// built from the real content in a data folder of its own, exactly as a restart would restore
// it. The scene's layer is a TimedPlayArea, which measures the game's own per-frame update
// (the engine's actions and timers around it are not included).
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Classes/Globals.h"
#include "Classes/NativeInterface.h"
#include "Classes/PlayArea.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Director.h"
#include "engine/core/Random.h"
#include "engine/core/Runtime.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "services/AdService.h"
#include "services/Analytics.h"

namespace melvane::bench {

/// A fresh folder for one benchmark's saved files, under MELVANE_BENCH_DIR when set (so that
/// the writes land on the disk being measured), else under the system's temporary folder.
inline std::string freshDataFolder(const char* name) {
    namespace fs = std::filesystem;
    const char* root = std::getenv("MELVANE_BENCH_DIR");
    fs::path folder =
        (root != nullptr && *root != '\0') ? fs::path(root) : fs::temp_directory_path();
    folder /= std::string("melvane-bench-") + name + "-" + std::to_string(::getpid());
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

/// Hands the time spent in the game's update to whoever is measuring.
class TimedPlayArea : public PlayArea {
public:
    void update(float dt) override {
        const auto start = std::chrono::steady_clock::now();
        if (beforeUpdate) beforeUpdate();
        PlayArea::update(dt);
        if (afterUpdate) afterUpdate();
        lastUpdateSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Plain function pointers: a hook must not allocate.
    void (*beforeUpdate)() = nullptr;
    void (*afterUpdate)() = nullptr;
    double lastUpdateSeconds = 0.0;
};

inline constexpr int kFlyingBees = 10;

/// Everything the busy board needs; the engine is reset again when it goes.
class BusyBoard {
public:
    explicit BusyBoard(const char* name) : folder_(freshDataFolder(name)) {
        auto& files = engine::FileUtils::instance();
        files.setSearchPaths({MELVANE_TEST_CONTENT_DIR});
        engine::seedRandom(1);
        resetGlobals();
        isIphone = true;
        I5Width = 122.f;
        lastBee = 12;
        services::setAds(std::make_unique<services::RecordingAdService>());
        services::setAnalytics(std::make_unique<services::RecordingAnalytics>());
        services::setReviewPrompt(std::make_unique<services::RecordingReviewPrompt>());

        NativeInterface::reloadSavedGame();
        NativeInterface::setCoin(123456);
        NativeInterface::setJar(5000);
        for (int level = 1; level <= 30; ++level) {
            NativeInterface::setBeePrice(level, beePriceArray[level - 1]);
        }
        auto& store = engine::KeyValueStore::instance();
        store.reload();
        store.setBool("IasAppLoadeFirstTime", true);
        store.setFloat("layerSpeed", 1.f);
        store.setInt("whichLavel", 5);
        store.setInt("lastBee", 12);
        store.setInt("maxBeeCanMove", 9);
        store.setInt("beeMoveCount", kFlyingBees);
        // The hints have been seen, as on any board this full.
        for (const char* hint : {"isHint", "eaggBrekHint", "moveHint", "isHintSwipe"}) {
            store.setBool(hint, true);
        }
        for (int level = 1; level <= 30; ++level) {
            store.setInt("beePercentage_" + std::to_string(level), 15);
        }
        for (int r = 0; r < PlayArea::kRows; ++r) {
            for (int c = 0; c < PlayArea::kCols; ++c) {
                const int index = r * PlayArea::kCols + c;
                const std::string slot = std::to_string(r) + "_" + std::to_string(c);
                store.setInt("imageBlock_" + slot + "_tag", 1);
                store.setInt("imageMove_" + slot + "_tag", 1 + index);
                store.setString("imageMove_" + slot + "_name", index < kFlyingBees ? "inmove" : "");
            }
        }
        store.flush();

        auto scene = engine::Scene::create();
        auto layer = std::make_unique<TimedPlayArea>();
        if (!layer->init()) std::abort();
        area_ = scene->addChild(std::move(layer));
        engine::Director::instance().runScene(std::move(scene));
        startBoosts();
        // Let the belt fill with jars and the counters settle.
        runtime_.stepFrames(600);
    }
    ~BusyBoard() {
        engine::Director::instance().reset();
        engine::FileUtils::instance().checkpoints().finish();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    BusyBoard(const BusyBoard&) = delete;
    BusyBoard& operator=(const BusyBoard&) = delete;

    TimedPlayArea& area() { return *area_; }
    const std::string& folder() const { return folder_; }

    /// Both boosts last two minutes; a long run starts them again when they end, as a player
    /// watching every video would.
    void keepBoostsRunning() {
        if (speedBoost == 1 || !area_->speedUpActive) startBoosts();
    }

    void stepFrame() {
        engine::Director::instance().stepFrame(engine::HeadlessRuntime::kFrameSeconds);
    }

private:
    void startBoosts() {
        if (speedBoost == 1) area_->boostButtonEffect();
        if (!area_->speedUpActive) area_->SpeedButtonEffect();
    }

    static engine::Storage::Options storageOn(const std::string& folder) {
        engine::Storage::Options storage;
        storage.writablePath = folder;
        return storage;
    }

    std::string folder_;
    engine::Runtime engine_{storageOn(folder_)};  // the run's engine, on the folder
    engine::HeadlessRuntime runtime_;
    TimedPlayArea* area_ = nullptr;
};

}  // namespace melvane::bench
