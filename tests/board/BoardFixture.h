// A fixture that boots the game scene on a fresh (or prepared) saved state in a private folder,
// with the real content when it has been built, and drives it through the touch dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Globals.h"
#include "NativeInterface.h"
#include "PlayArea.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Action.h"
#include "engine/core/Director.h"
#include "engine/core/Random.h"
#include "engine/core/Runtime.h"
#include "engine/media/Audio.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "services/AdService.h"
#include "services/Analytics.h"

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override { useFreshState(); }

    /// A runtime of its own on `storage` (its writable path fixed for the runtime's life),
    /// driven headless, with the test content to find.
    void useStorage(engine::Storage::Options storage) {
        runtime_.reset();
        engine_.reset();
        engine_ = std::make_unique<engine::Runtime>(std::move(storage));
        runtime_ = std::make_unique<engine::HeadlessRuntime>();
        engine::FileUtils::instance().setSearchPaths({MELVANE_TEST_CONTENT_DIR});
    }

    /// A new empty saved state in a folder of its own, as on a new installation (tables of
    /// cases call it per case).
    void useFreshState() {
        static std::atomic<int> counter{0};
        dirs_.push_back(std::filesystem::temp_directory_path() /
                        ("melvane-board-" + std::to_string(::getpid()) + "-" +
                         std::to_string(counter.fetch_add(1))));
        std::filesystem::remove_all(dirs_.back());
        std::filesystem::create_directories(dirs_.back());
        engine::Storage::Options storage;
        storage.writablePath = dirs_.back().string();
        useStorage(std::move(storage));
        engine::KeyValueStore::instance().reload();
        NativeInterface::reloadSavedGame();
        resetGlobals();
        engine::AudioEngine::instance().reset();
        auto ads = std::make_unique<services::RecordingAdService>();
        ads_ = ads.get();
        services::setAds(std::move(ads));
        services::setAnalytics(std::make_unique<services::RecordingAnalytics>());
        engine::seedRandom(20261222);
    }

    void TearDown() override {
        runtime_.reset();
        // The checkpoint worker must be done with the folders before they go.
        engine::FileUtils::instance().checkpoints().finish();
        engine_.reset();
        std::error_code ignored;
        for (const auto& dir : dirs_) std::filesystem::remove_all(dir, ignored);
    }

    engine::KeyValueStore& store() { return engine::KeyValueStore::instance(); }

    /// What the first start of the game leaves behind.
    void firstStart() {
        store().setInt("whichLavel", 1);
        store().setInt("beeMoveCount", 0);
        store().setInt("maxBeeCanMove", 0);
        store().setFloat("layerSpeed", 1.f);
        store().setInt("lastBee", 1);
        store().flush();
        NativeInterface::setCoin(0);
        NativeInterface::setJar(0);
        for (int level = 1; level <= 30; ++level) {
            NativeInterface::setBeePrice(level, beePriceArray[level - 1]);
            NativeInterface::setBeePercentage(level, 15);
        }
        lastBee = 1;
    }

    void setLastBee(int level) {
        lastBee = level;
        store().setInt("lastBee", level);
        store().flush();
    }

    /// Writes a slot of the saved layout.
    void saveSlot(int r, int c, int blockTag, int moveTag, const std::string& name = "") {
        char key[48];
        std::snprintf(key, sizeof key, "imageMove_%d_%d_tag", r, c);
        store().setInt(key, moveTag);
        std::snprintf(key, sizeof key, "imageBlock_%d_%d_tag", r, c);
        store().setInt(key, blockTag);
        std::snprintf(key, sizeof key, "imageMove_%d_%d_name", r, c);
        store().setString(key, name);
        store().flush();
    }
    void saveBee(int r, int c, int level, const std::string& name = "") {
        saveSlot(r, c, 1, level, name);
    }
    void saveEgg(int r, int c, const std::string& hatchLevel) { saveSlot(r, c, 1, 0, hatchLevel); }

    /// Builds the scene on the saved state and runs it (no frame stepped yet).
    PlayArea* boot() {
        auto scene = PlayArea::createScene();
        play_ = dynamic_cast<PlayArea*>(scene->getChildren().front().get());
        engine::Director::instance().runScene(std::move(scene));
        return play_;
    }

    /// A first start whose only bee, of `level`, flies from slot (0, 0) at `factor`: its flight,
    /// or nullptr when the scene started none.
    engine::SpeedAction* bootWithOneFlyingBee(int level, float factor) {
        firstStart();
        store().setInt("beeMoveCount", 1);
        store().setInt("maxBeeCanMove", 9);
        saveBee(0, 0, level, "inmove");
        PlayArea* play = boot();
        auto* flight = dynamic_cast<engine::SpeedAction*>(
            play->imageMove[0][0]->getActionByTag(PlayArea::kFlightActionTag));
        if (flight) flight->setSpeed(factor);
        return flight;
    }

    /// A first start whose only bee (level 1, slot (0, 0)) flies and is held in the collection
    /// zone with 498 of level 1's 500 jars collected: its delivery, in the next frame, readies
    /// the level-up. The bee delivers once and never again.
    PlayArea* bootWithALevelUpDelivery() {
        firstStart();
        store().setInt("beeMoveCount", 1);
        NativeInterface::addJarTargetForLevel(498);
        saveBee(0, 0, 1, "inmove");
        PlayArea* play = boot();
        play->imageMove[0][0]->stopAllActions();
        play->imageMove[0][0]->setPosition({179.584f, 407.674f});
        return play;
    }

    /// Where a node of the play layer is on screen, for touching it.
    engine::Vec2 onScreen(const engine::Node* node) const {
        return node->getParent()->convertToWorldSpace(node->getPosition());
    }
    engine::Vec2 onScreen(engine::Vec2 layerPoint) const {
        return play_->convertToWorldSpace(layerPoint);
    }

    void frames(int n) { runtime_->stepFrames(n); }
    void seconds(double s) { runtime_->advance(s); }
    void tap(engine::Vec2 screen) { runtime_->tap(screen); }
    void drag(engine::Vec2 from, engine::Vec2 to) { runtime_->drag(from, to); }
    /// Drags slot (r, c)'s bee onto what stands at `to` (layer coordinates).
    void dragBee(int r, int c, engine::Vec2 to) {
        drag(onScreen(play_->imageMove[r][c]), onScreen(to));
    }

    /// The popup added over the board, if it is of type T.
    template <class T>
    T* popup() const {
        return dynamic_cast<T*>(play_->getChildByTag(PlayArea::kPopupTag));
    }

    float speedOf(engine::Node* node, int tag) const {
        auto* action = dynamic_cast<engine::SpeedAction*>(node->getActionByTag(tag));
        return action != nullptr ? action->getSpeed() : -1.f;
    }

    int occupiedSlots() const {
        int n = 0;
        for (auto& row : play_->imageBlock) {
            for (auto* block : row) n += block->getTag() == 1 ? 1 : 0;
        }
        return n;
    }

    bool effectPlayed(const std::string& file) const {
        for (const auto& played : engine::AudioEngine::instance().playedEffects()) {
            if (played == file) return true;
        }
        return false;
    }

    std::vector<std::filesystem::path> dirs_;
    std::unique_ptr<engine::Runtime> engine_;  // the session's engine, under the driver
    std::unique_ptr<engine::HeadlessRuntime> runtime_;
    services::RecordingAdService* ads_ = nullptr;
    PlayArea* play_ = nullptr;
};
