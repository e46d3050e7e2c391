// The board the window tests draw and compare: a first start with seed 29 on the built
// content, stepped until the eggs are laid, the labels counted and the belt has moved, after
// which nothing on it changes.
#pragma once

#include <memory>

#include "Globals.h"
#include "NativeInterface.h"
#include "PlayArea.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Director.h"
#include "engine/core/Random.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "services/AdService.h"
#include "services/Analytics.h"

namespace melvane::testing {

/// Runs the still board in the current runtime's director, stepped by `frames`.
inline void showStillBoard(engine::HeadlessRuntime& frames) {
    engine::FileUtils::instance().setSearchPaths({MELVANE_TEST_CONTENT_DIR});
    engine::KeyValueStore::instance().reload();
    NativeInterface::reloadSavedGame();
    resetGlobals();
    services::setAds(std::make_unique<services::RecordingAdService>());
    services::setAnalytics(std::make_unique<services::RecordingAnalytics>());
    engine::seedRandom(29);
    engine::Director::instance().runScene(PlayArea::createScene());
    frames.stepFrames(90);
}

}  // namespace melvane::testing
