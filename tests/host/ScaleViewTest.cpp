// The host's view scale (getScaleRatio): the running scene shrinks vertically towards its top
// edge and stays in place, and the ratio is kept under "ScaleRatio".
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Globals.h"
#include "HostBridge.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "support/TempFolder.h"

namespace {

class ScaleViewTest : public ::testing::Test {
protected:
    void SetUp() override { resetGlobals(); }

    static engine::Scene* runScene() {
        engine::Director::instance().runScene(engine::Scene::create());
        return engine::Director::instance().getRunningScene();
    }

    testsupport::TempFolder folder;
    std::unique_ptr<engine::Runtime> engine_ = testsupport::runtimeOn(folder.path());
    engine::HeadlessRuntime runtime;
};

TEST_F(ScaleViewTest, TheSceneShrinksTowardsItsTopEdgeWithoutMoving) {
    engine::Scene* scene = runScene();
    engine::LogCapture log;
    getScaleRatio(0.75f);
    EXPECT_TRUE(log.contains("0.750000 View Scale"));

    // Before the scale has moved, the scene still covers the design area exactly.
    EXPECT_EQ(scene->convertToWorldSpace({0, 0}), (engine::Vec2{0, 0}));
    EXPECT_EQ(scene->convertToWorldSpace({1024, 768}), (engine::Vec2{1024, 768}));

    runtime.advance(0.6);
    EXPECT_FLOAT_EQ(scene->getScaleY(), 0.75f);
    const engine::Vec2 topCentre = scene->convertToWorldSpace({512, 768});
    EXPECT_FLOAT_EQ(topCentre.x, 512.f);
    EXPECT_FLOAT_EQ(topCentre.y, 768.f);
    const engine::Vec2 bottomLeft = scene->convertToWorldSpace({0, 0});
    EXPECT_FLOAT_EQ(bottomLeft.x, 0.f);
    EXPECT_FLOAT_EQ(bottomLeft.y, 768.f * 0.25f);

    engine::KeyValueStore::instance().reload();
    EXPECT_FLOAT_EQ(engine::KeyValueStore::instance().getFloat("ScaleRatio", 0.f), 0.75f);
}

TEST_F(ScaleViewTest, ARatioTheSceneHasAlreadyOrNoSceneChangesNothing) {
    getScaleRatio(0.5f);  // no scene running yet
    EXPECT_FLOAT_EQ(scaleRatio, 0.5f);
    EXPECT_FALSE(engine::KeyValueStore::instance().has("ScaleRatio"));

    engine::Scene* scene = runScene();
    getScaleRatio(1.0f);  // the scene's own scale
    EXPECT_EQ(scene->getAnchorPoint(), (engine::Vec2{0, 0}));
    EXPECT_EQ(scene->getNumberOfRunningActions(), 0u);
    EXPECT_FALSE(engine::KeyValueStore::instance().has("ScaleRatio"));
}

// The ratio comes from the phone's side of the bridge: one that is no size is said and taken
// as 1, so the scene keeps its size and the saved ratio stays a number.
TEST_F(ScaleViewTest, ARatioThatIsNotAPositiveNumberIsLoggedAndTakenAsOne) {
    engine::Scene* scene = runScene();
    for (float bad : {std::nanf(""), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(), 0.f, -0.5f}) {
        SCOPED_TRACE(bad);
        scaleRatio = 0.5f;
        engine::LogCapture log;
        getScaleRatio(bad);
        EXPECT_FLOAT_EQ(scaleRatio, 1.f);
        EXPECT_TRUE(log.contains("is not a positive number; using 1"));
        runtime.advance(0.6);
        EXPECT_FLOAT_EQ(scene->getScaleY(), 1.f);
    }
}

}  // namespace
