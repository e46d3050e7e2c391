// The UI helpers and the two custom actions, on a headless engine stepped in 1/60 s frames.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "FShake.h"
#include "ImageChange.h"
#include "UIHelpers.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Action.h"
#include "engine/core/Random.h"

namespace {

// Drives the UI helpers and actions by running them on nodes of a fresh scene, stepping the
// runtime and reading back scale, position, picture or count of running actions. Each test starts
// from the same random seed, so the shake offsets do not depend on which tests ran before.
// Ownership of the scene goes to the director in SetUp(), and the tests keep only a borrowed
// pointer. Actions progress only when a test steps the runtime, so every check belongs to a known
// moment.
class UIEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::seedRandom(7);
        auto s = engine::Scene::create();
        // Must come before the move below, which hands the scene over and leaves `s` unusable.
        scene = s.get();
        engine::Director::instance().runScene(std::move(s));
    }

    // As a member it is built before SetUp() runs, so the engine is up when the scene is made and
    // started.
    engine::HeadlessRuntime runtime;
    engine::Scene* scene = nullptr;
};

}  // namespace

// Tag and z-order are neighbouring integers, tag first, so each call gives them different values:
// 7 and 3, then 4 and 9. Swapped arguments would show.
TEST_F(UIEffectsTest, HelpersAddWhatTheyMakeToTheParent) {
    engine::Sprite* sprite = createSprite(scene, "bg.png", {512, 384}, 7, 3);
    EXPECT_EQ(sprite->getParent(), scene);
    EXPECT_EQ(sprite->getTag(), 7);
    EXPECT_EQ(sprite->getLocalZOrder(), 3);
    EXPECT_EQ(sprite->getPosition(), (engine::Vec2{512, 384}));
    EXPECT_EQ(sprite->getTextureFile(), "bg.png");

    engine::Label* label =
        createLabelWithTTF(scene, "1.5K", "FRADM_0.TTF", {10, 20}, 30.f, {255, 200, 0}, 4, 9);
    EXPECT_EQ(label->getParent(), scene);
    EXPECT_EQ(label->getString(), "1.5K");
    EXPECT_EQ(label->getFontSize(), 30.f);
    EXPECT_EQ(label->getAlignment(), engine::TextAlign::Left);
    EXPECT_EQ(label->getColor(), (engine::Color3B{255, 200, 0}));
    EXPECT_EQ(label->getTag(), 4);
    EXPECT_EQ(label->getLocalZOrder(), 9);
    EXPECT_EQ(label->getScaleX(), 1.f);

    // The two flags are set opposite ways in the two calls: false, true gives a system that
    // removes itself when finished; true, false gives one that is stopped and stays.
    engine::ParticleSystem* kept = AddParticle(scene, "dropPartical.plist", {5, 6}, false, true, 2);
    EXPECT_EQ(kept->getParent(), scene);
    EXPECT_TRUE(kept->isAutoRemoveOnFinish());
    EXPECT_EQ(kept->getPosition(), (engine::Vec2{5, 6}));
    engine::ParticleSystem* stopped =
        AddParticle(scene, "mergeBeePartical.plist", {0, 0}, true, false, 2);
    EXPECT_FALSE(stopped->isActive());
    EXPECT_FALSE(stopped->isAutoRemoveOnFinish());
}

TEST_F(UIEffectsTest, PulseOnceFromAnyScaleEndsAtOneAndUnlocks) {
    engine::Node* button = scene->addChild(engine::Node::create());
    button->setScale(0.8f);
    ScaleInOutEffectOnce(button);
    runtime.advance(0.2);
    EXPECT_NEAR(button->getScale(), 1.1f, 1e-4);
    EXPECT_GT(button->getNumberOfRunningActions(), 0u);  // a press now is refused
    // The pulse takes 0.4 s in all; the extra frame carries the clock past its end, so rounding in
    // the summed frame times cannot leave it unfinished.
    runtime.advance(0.2 + 1.0 / 60);
    EXPECT_FLOAT_EQ(button->getScaleX(), 1.0f);
    EXPECT_FLOAT_EQ(button->getScaleY(), 1.0f);
    EXPECT_EQ(button->getNumberOfRunningActions(), 0u);
}

TEST_F(UIEffectsTest, PulseForeverKeepsPulsing) {
    engine::Node* node = scene->addChild(engine::Node::create());
    ScaleInOutEffect(node);
    // Long enough for many pulses: scale that drifted a little with each one would leave the range
    // 1.0 to 1.1 checked below.
    runtime.advance(10.0);
    EXPECT_GT(node->getNumberOfRunningActions(), 0u);
    EXPECT_GE(node->getScale(), 1.0f - 1e-4f);
    EXPECT_LE(node->getScale(), 1.1f + 1e-4f);
}

TEST_F(UIEffectsTest, ShakeMovesWithinStrengthAndReturnsToStartPlusOtherMoves) {
    engine::Node* node = scene->addChild(engine::Node::create());
    node->setPosition(100, 200);
    node->runAction(FShake::actionWithDuration(0.4f, 4.0f));
    bool moved = false;
    // 20 frames are about 0.33 s, so the 0.4 s shake is still running at each check. The limit
    // holds for each axis by itself, not for the distance.
    for (int frame = 0; frame < 20; ++frame) {
        runtime.stepFrames(1);
        const engine::Vec2 p = node->getPosition();
        EXPECT_LE(std::fabs(p.x - 100), 4.0f);
        EXPECT_LE(std::fabs(p.y - 200), 4.0f);
        moved = moved || p != engine::Vec2{100, 200};
    }
    // Without this, a shake that did nothing would pass the limits above.
    EXPECT_TRUE(moved);
    runtime.stepFrames(10);
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
    EXPECT_NEAR(node->getPositionX(), 100.f, 1e-4);
    EXPECT_NEAR(node->getPositionY(), 200.f, 1e-4);

    // A move made meanwhile by other code (a finger dragging the node) is kept.
    node->runAction(FShake::actionWithDuration(0.4f, 3.0f, 6.0f));
    runtime.stepFrames(5);
    // Added to the position as shaken at this moment. The result is 100 + 30 = 130 and 200 - 12 =
    // 188 only if the shake takes off its own offset instead of restoring a remembered start.
    node->setPosition(node->getPosition() + engine::Vec2{30.f, -12.f});
    runtime.advance(0.4);
    EXPECT_NEAR(node->getPositionX(), 130.f, 1e-3);
    EXPECT_NEAR(node->getPositionY(), 188.f, 1e-3);
}

TEST_F(UIEffectsTest, ShakeStoppedEarlyTakesItsOffsetBack) {
    engine::Node* node = scene->addChild(engine::Node::create());
    node->setPosition(50, 50);
    engine::Action* shake = node->runAction(FShake::actionWithDuration(5.0f, 10.0f));
    // About 0.08 s of 5 s, so it is the stop, not the natural end, that has to take the offset
    // back.
    runtime.stepFrames(5);
    node->stopAction(shake);
    EXPECT_NEAR(node->getPositionX(), 50.f, 1e-4);
    EXPECT_NEAR(node->getPositionY(), 50.f, 1e-4);
}

TEST_F(UIEffectsTest, ShakeOfStrengthZeroAndItsCloneLeaveTheNodeAlone) {
    engine::Node* node = scene->addChild(engine::Node::create());
    node->setPosition(10, 20);
    auto shake = FShake::actionWithDuration(0.4f, 0.f);
    // Cloned and compared before `shake` is moved into the node.
    auto copy = shake->clone();
    EXPECT_EQ(copy->duration(), shake->duration());
    node->runAction(std::move(shake));
    node->runAction(std::move(copy));
    for (int frame = 0; frame < 30; ++frame) {
        runtime.stepFrames(1);
        // Compared exactly, since a zero offset should not even bring in rounding; 30 frames run
        // past the end at 0.4 s.
        ASSERT_EQ(node->getPosition(), (engine::Vec2{10, 20})) << "frame " << frame;
    }
}

TEST_F(UIEffectsTest, SeededShakeReplaysExactly) {
    auto run = [&] {
        engine::seedRandom(99);
        engine::Node* node = scene->addChild(engine::Node::create());
        node->runAction(FShake::actionWithDuration(1.0f, 4.0f));
        std::vector<engine::Vec2> path;
        for (int frame = 0; frame < 10; ++frame) {
            runtime.stepFrames(1);
            path.push_back(node->getPosition());
        }
        // The shake has run only 10 of its 60 frames; left in the scene, it could draw from the
        // random sequence during the second run.
        node->removeFromParent();
        return path;
    };
    EXPECT_EQ(run(), run());
}

TEST_F(UIEffectsTest, ImageChangeOfNoDurationSwapsOnTheNextFrame) {
    engine::Sprite* sprite = createSprite(scene, "tap_1.png", {0, 0}, 0, 0);
    auto swap = ImageChange::create("tap_2.png");
    EXPECT_EQ(swap->getFileName(), "tap_2.png");
    EXPECT_EQ(swap->duration(), 0.f);
    sprite->runAction(std::move(swap));
    // Starting the action changes nothing yet, even with no duration; the swap waits for the next
    // step.
    EXPECT_EQ(sprite->getTextureFile(), "tap_1.png");
    runtime.stepFrames(1);
    EXPECT_EQ(sprite->getTextureFile(), "tap_2.png");
    runtime.stepFrames(30);
    EXPECT_EQ(sprite->getTextureFile(), "tap_2.png");
}

TEST_F(UIEffectsTest, ImageChangeSwapsAfterItsDurationEvenWhenStopped) {
    engine::Sprite* sprite = createSprite(scene, "tap_1.png", {0, 0}, 0, 0);
    engine::Action* swap = sprite->runAction(ImageChange::create("tap_2.png", 0.5f));
    // Stopped before a single frame has passed, yet the swap still comes at 0.5 s: the checks fall
    // at 0.45 s and 0.55 s, on either side of it.
    sprite->stopAction(swap);
    runtime.advance(0.45);
    EXPECT_EQ(sprite->getTextureFile(), "tap_1.png");
    runtime.advance(0.1);
    EXPECT_EQ(sprite->getTextureFile(), "tap_2.png");

    auto copy = ImageChange::create("tap_1.png", 0.25f)->clone();
    EXPECT_EQ(copy->getFileName(), "tap_1.png");
    EXPECT_EQ(copy->duration(), 0.25f);
}

TEST_F(UIEffectsTest, TapHintFlipBookAlternatesThePictures) {
    engine::Sprite* hand = createSprite(scene, "tap_1.png", {0, 0}, 0, 0);
    hand->runAction(engine::repeatForever(
        engine::sequence(ImageChange::create("tap_2.png"), engine::delayTime(0.3f),
                         ImageChange::create("tap_1.png"), engine::delayTime(0.3f))));
    // One round lasts 0.6 s, tap_2 for the first half and tap_1 for the second. The checks at
    // 0.15, 0.45 and 0.75 s fall mid-picture, away from the swaps, and the last is already in the
    // second round.
    runtime.advance(0.15);
    EXPECT_EQ(hand->getTextureFile(), "tap_2.png");
    runtime.advance(0.3);
    EXPECT_EQ(hand->getTextureFile(), "tap_1.png");
    runtime.advance(0.3);
    EXPECT_EQ(hand->getTextureFile(), "tap_2.png");
}
