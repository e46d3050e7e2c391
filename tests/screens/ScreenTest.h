// Boots a fresh headless engine for one screen test: the built content on the search path, an
// empty writable folder, the first-start saved state, the globals at their load values and
// recording services (ads, analytics, host).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Globals.h"
#include "HostBridge.h"
#include "NativeInterface.h"
#include "PlayArea.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Director.h"
#include "engine/media/Audio.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "services/AdService.h"
#include "services/Analytics.h"
#include "support/TempFolder.h"

namespace screentest {

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& files = engine::FileUtils::instance();
        files.setSearchPaths({MELVANE_TEST_CONTENT_DIR});
        engine::KeyValueStore::instance().reload();
        NativeInterface::reloadSavedGame();
        resetGlobals();
        lastBee = 1;
        I5Width = 122.f;
        isIphone = true;
        engine::AudioEngine::instance().reset();

        auto ads = std::make_unique<services::RecordingAdService>();
        ads_ = ads.get();
        services::setAds(std::move(ads));
        auto analytics = std::make_unique<services::RecordingAnalytics>();
        analytics_ = analytics.get();
        services::setAnalytics(std::move(analytics));
        auto host = std::make_unique<RecordingHostBridge>();
        host_ = host.get();
        setHostBridge(std::move(host));

        firstStart();
    }

    void TearDown() override {
        runtime_.reset();
        engine::KeyValueStore::instance().reload();
        setHostBridge(nullptr);
    }

    /// What start-up writes on the very first start: no coins, the table prices at 15 %.
    static void firstStart() {
        NativeInterface::setCoin(0);
        NativeInterface::setJar(0);
        for (int level = 1; level <= 30; ++level) {
            NativeInterface::setBeePrice(level, beePriceArray[static_cast<size_t>(level - 1)]);
            NativeInterface::setBeePercentage(level, 15);
        }
    }

    engine::HeadlessRuntime& runtime() { return *runtime_; }
    static engine::Director& director() { return engine::Director::instance(); }

    /// Runs `scene` and steps one frame so that it is live.
    void run(std::unique_ptr<engine::Scene> scene) {
        sceneStart_ = director().getTotalTime();
        director().runScene(std::move(scene));
        runtime().stepFrames(1);
    }

    /// Steps frames until `seconds` have passed since the last run().
    void advanceTo(double seconds) {
        const double left = sceneStart_ + seconds - director().getTotalTime();
        if (left > 0) runtime().advance(left);
    }

    /// The first child of the running scene, as a T (null when it is something else).
    template <class T>
    T* front() {
        engine::Scene* scene = director().getRunningScene();
        if (!scene || scene->getChildren().empty()) return nullptr;
        return dynamic_cast<T*>(scene->getChildren().front().get());
    }

    /// Runs the game scene and hands it back.
    PlayArea* runPlayArea() {
        run(PlayArea::createScene());
        PlayArea* area = front<PlayArea>();
        EXPECT_NE(area, nullptr);
        return area;
    }

    /// Adds `popup` to `parent` the way every caller opens a popup.
    template <class T>
    T* open(engine::Node* parent, std::unique_ptr<T> popup) {
        return parent->addChild(std::move(popup), PlayArea::kPopupTag, PlayArea::kPopupTag);
    }

    /// The node's anchor point (its centre, for sprites) in design units.
    static engine::Vec2 worldPoint(const engine::Node* node) {
        return node->getParent()->convertToWorldSpace(node->getPosition());
    }

    void tapNode(const engine::Node* node) { runtime().tap(worldPoint(node)); }

    std::vector<std::string> effects() const {
        return engine::AudioEngine::instance().playedEffects();
    }

    double sceneStart_ = 0;
    testsupport::TempFolder folder_;
    // The session's engine on the test's folder, and its headless driver.
    std::unique_ptr<engine::Runtime> engine_ = testsupport::runtimeOn(folder_.path());
    std::unique_ptr<engine::HeadlessRuntime> runtime_ = std::make_unique<engine::HeadlessRuntime>();
    services::RecordingAdService* ads_ = nullptr;
    services::RecordingAnalytics* analytics_ = nullptr;
    RecordingHostBridge* host_ = nullptr;
};

}  // namespace screentest
