// Bar progress indicators: which part of the picture shows for a mid-point, change rate and
// percentage, what is drawn, and the progress actions.
#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Director.h"
#include "engine/media/ProgressBar.h"
#include "engine/media/Sprite.h"

namespace {

using engine::ProgressBar;
using engine::Rect;
using engine::Vec2;
using media_test::RecordingRenderer;
using media_test::ScratchFolder;

// Rectangles are x, y, width and height as fractions of the picture, with y counted from the
// bottom. Along an axis with rate 1 the visible length is the percentage p, and it starts at
// midpoint * (1 - p): midpoint 1 at 25 % starts at 0.75 and is 0.25 long. An axis with rate 0
// shows in full, whatever its midpoint.
TEST(ProgressBar, VisiblePartFollowsMidpointRateAndPercentage) {
    struct Case {
        const char* what;
        Vec2 midpoint, rate;
        float percent;
        Rect visible;
    };
    const Case cases[] = {
        {"horizontal bar fills from the left", {0, 0.5f}, {1, 0}, 30, {0, 0, 0.3f, 1}},
        {"vertical bar fills from the bottom", {0.5f, 0}, {0, 1}, 30, {0, 0, 1, 0.3f}},
        {"from the right edge", {1, 0.5f}, {1, 0}, 25, {0.75f, 0, 0.25f, 1}},
        {"from the top edge", {0.5f, 1}, {0, 1}, 40, {0, 0.6f, 1, 0.4f}},
        {"from the centre both ways", {0.5f, 0.5f}, {1, 1}, 50, {0.25f, 0.25f, 0.5f, 0.5f}},
        {"empty", {0, 0.5f}, {1, 0}, 0, {0, 0, 0, 1}},
        {"full", {0.5f, 0}, {0, 1}, 100, {0, 0, 1, 1}},
        {"percentage above 100 is full", {0, 0.5f}, {1, 0}, 250, {0, 0, 1, 1}},
        {"negative percentage is empty", {0.5f, 0}, {0, 1}, -5, {0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        // A new bar for each row keeps settings from carrying over. It has no picture, so the
        // fraction has to come from the three settings alone.
        ProgressBar bar;
        bar.setMidpoint(c.midpoint);
        bar.setBarChangeRate(c.rate);
        bar.setPercentage(c.percent);
        Rect r = bar.visibleFraction();
        EXPECT_NEAR(r.minX(), c.visible.minX(), 1e-5f) << c.what;
        EXPECT_NEAR(r.minY(), c.visible.minY(), 1e-5f) << c.what;
        EXPECT_NEAR(r.size.width, c.visible.size.width, 1e-5f) << c.what;
        EXPECT_NEAR(r.size.height, c.visible.size.height, 1e-5f) << c.what;
    }
}

// 30 % of a picture 200 high is 60, so the quad runs from (0, 0) to (20, 60). Positions count up
// from the bottom while texture v counts down from the top, which is why the two ranges look
// reversed.
TEST(ProgressBar, VerticalBarAtThirtyPercentDrawsTheBottomThirtyPercentOfItsPicture) {
    ScratchFolder folder;
    folder.writePng("level_bar.png", 20, 200);
    auto bar = ProgressBar::create("level_bar.png");
    EXPECT_EQ(bar->getContentSize(), engine::Size(20, 200));
    bar->setMidpoint({0.5f, 0});
    bar->setBarChangeRate({0, 1});
    bar->setPercentage(30);
    RecordingRenderer renderer;
    bar->draw(renderer, engine::Affine{}, 255);
    // Stops the test if the count is wrong, as the next line indexes the first quad.
    ASSERT_EQ(renderer.quads.size(), 1u);
    const auto& q = renderer.quads[0];
    EXPECT_EQ(q.path, folder.path("level_bar.png"));
    EXPECT_EQ(q.corners[0], Vec2(0, 0));
    EXPECT_NEAR(q.corners[2].x, 20.f, 1e-4f);
    EXPECT_NEAR(q.corners[2].y, 60.f, 1e-4f);
    // Texture v counts from the top: the bottom 30 % is v 0.7 .. 1.
    EXPECT_NEAR(q.uv.v0, 0.7f, 1e-5f);
    EXPECT_NEAR(q.uv.v1, 1.f, 1e-5f);
    EXPECT_EQ(q.uv.u0, 0.f);
    EXPECT_EQ(q.uv.u1, 1.f);

    bar->setPercentage(0);
    // The recorder keeps adding to its list, so the earlier quad has to go before the empty case
    // is drawn.
    renderer.quads.clear();
    bar->draw(renderer, engine::Affine{}, 255);
    // At 0 % no quad is handed over at all, not even one of zero height.
    EXPECT_TRUE(renderer.quads.empty());
}

TEST(ProgressBar, HorizontalBarDrawsItsLeftPart) {
    ScratchFolder folder;
    folder.writePng("bar.png", 300, 30);
    auto bar = ProgressBar::create("bar.png");
    bar->setMidpoint({0, 0.5f});
    bar->setBarChangeRate({1, 0});
    bar->setPercentage(40);
    RecordingRenderer renderer;
    bar->draw(renderer, engine::Affine{}, 255);
    ASSERT_EQ(renderer.quads.size(), 1u);
    const auto& q = renderer.quads[0];
    // 40 % of 300 is 120 for the right edge, and the texture is cut at the same share, u 0.4, so
    // the picture is cropped and not squeezed.
    EXPECT_NEAR(q.corners[1].x, 120.f, 1e-3f);
    EXPECT_NEAR(q.corners[2].y, 30.f, 1e-3f);
    EXPECT_NEAR(q.uv.u1, 0.4f, 1e-5f);
    EXPECT_EQ(q.uv.v0, 0.f);
}

// The bars go into the running scene because the runtime's frames drive their actions. These tests
// write no bar.png; the percentage does not depend on the picture.
class ProgressActions : public ::testing::Test {
protected:
    ProgressActions() {
        engine::Director::instance().runScene(engine::Scene::create());
        scene = engine::Director::instance().getRunningScene();
    }
    engine::HeadlessRuntime runtime;
    ScratchFolder folder;
    engine::Scene* scene = nullptr;
};

TEST_F(ProgressActions, ProgressToRunsFromTheCurrentPercentageAndEndsExactly) {
    auto* bar = scene->addChild(ProgressBar::create("bar.png"));
    bar->setPercentage(20);
    bar->runAction(engine::progressTo(1.f, 70));
    runtime.advance(0.5);
    // Halfway from 20 to 70 is 45. The value moves 50 a second, so a tolerance of 1.5 allows for
    // 0.03 s of frame rounding.
    EXPECT_NEAR(bar->getPercentage(), 45.f, 1.5f);
    runtime.advance(0.6);
    // 1.1 s have passed for an action of 1 s, so the extra time must not push the value beyond 70.
    EXPECT_FLOAT_EQ(bar->getPercentage(), 70.f);
    // The finished action has been taken off the bar as well.
    EXPECT_EQ(bar->getNumberOfRunningActions(), 0u);
}

TEST_F(ProgressActions, ProgressFromToStartsAtItsOwnValueAndIgnoresOtherTargets) {
    auto* bar = scene->addChild(ProgressBar::create("bar.png"));
    bar->setPercentage(90);
    bar->runAction(engine::progressFromTo(0.5f, 100, 0));
    runtime.stepFrames(1);
    // The bar stood at 90 and the action falls from 100 by 200 a second. One frame later the value
    // is still above 90, which is possible only if the action began at its own 100.
    EXPECT_GT(bar->getPercentage(), 90.f);
    runtime.advance(0.6);
    EXPECT_FLOAT_EQ(bar->getPercentage(), 0.f);

    // A progress action on anything else runs its time out harmlessly.
    auto* sprite = scene->addChild(engine::Sprite::create("bar.png"));
    // A sprite has no percentage to change, but the action still has to count down and finish.
    sprite->runAction(engine::progressTo(0.2f, 50));
    runtime.advance(0.3);
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 0u);
}

}  // namespace
