// The picture-swap action: which picture shows when, and what is left at the end.
#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "engine/backend/headless/HeadlessRuntime.h"
#include "engine/core/Director.h"
#include "engine/media/FrameAnimation.h"
#include "engine/media/Sprite.h"

namespace {

using engine::Sprite;

class FrameAnimation : public ::testing::Test {
protected:
    FrameAnimation() {
        folder.writePng("a.png", 10, 10);
        // The three sizes differ, so a swap shows in the content size as well as in the file name.
        folder.writePng("b.png", 20, 20);
        folder.writePng("c.png", 30, 30);
        engine::Director::instance().runScene(engine::Scene::create());
        // The scene holds the sprite from here on; the fixture keeps a plain pointer that is good
        // only while that scene lives.
        sprite = engine::Director::instance().getRunningScene()->addChild(Sprite::create("c.png"));
    }
    // Declared first, so the runtime exists before the constructor body uses the Director and is
    // destroyed after the folder.
    engine::HeadlessRuntime runtime;
    media_test::ScratchFolder folder;
    Sprite* sprite = nullptr;
};

TEST_F(FrameAnimation, ShowsEachPictureForItsDelayAndKeepsTheLast) {
    sprite->runAction(engine::animateFrames({"a.png", "b.png", "c.png"}, 0.1f));
    // Nothing changes before the action's first step.
    EXPECT_EQ(sprite->getTextureFile(), "c.png");
    // The sprite starts on c.png, so the change to a.png can only come from this first step.
    runtime.stepFrames(1);
    EXPECT_EQ(sprite->getTextureFile(), "a.png");
    EXPECT_EQ(sprite->getContentSize(), engine::Size(10, 10));
    runtime.advance(0.1);  // t ~ 0.117
    EXPECT_EQ(sprite->getTextureFile(), "b.png");
    EXPECT_EQ(sprite->getContentSize(), engine::Size(20, 20));
    // At about 0.217 seconds the third slot, from 0.2 to 0.3, has begun.
    runtime.advance(0.1);
    EXPECT_EQ(sprite->getTextureFile(), "c.png");
    // This goes well past the end at 0.3 seconds: the last picture must stay and the action must
    // be gone.
    runtime.advance(0.5);
    EXPECT_EQ(sprite->getTextureFile(), "c.png");
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 0u);
}

TEST_F(FrameAnimation, LoopsRunTheFramesAgainAndLastTheirWholeTime) {
    sprite->runAction(engine::animateFrames({"a.png", "b.png"}, 0.25f, 3));
    std::vector<std::string> seen;
    // Two pictures of 0.25 seconds, three times over, last 1.5 seconds; 120 frames at 60 a second
    // cover 2 seconds, so the end is included.
    for (int frame = 0; frame < 120; ++frame) {
        runtime.stepFrames(1);
        // Only changes are noted, so a picture that stays for many frames counts once and three
        // loops give six entries.
        if (seen.empty() || seen.back() != sprite->getTextureFile()) {
            seen.push_back(sprite->getTextureFile());
        }
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"a.png", "b.png", "a.png", "b.png", "a.png", "b.png"}));
    EXPECT_EQ(sprite->getNumberOfRunningActions(), 0u);
}

TEST_F(FrameAnimation, NoFramesOrNonSpriteTargetsDoNoHarm) {
    sprite->runAction(engine::animateFrames({}, 0.1f));
    auto* plain = engine::Director::instance().getRunningScene()->addChild(engine::Node::create());
    plain->runAction(engine::animateFrames({"a.png"}, 0.1f));
    // Longer than the 0.1 second delay, so the action on the plain node must have ended by itself
    // even though it had no picture to swap.
    runtime.advance(0.3);
    EXPECT_EQ(sprite->getTextureFile(), "c.png");
    EXPECT_EQ(plain->getNumberOfRunningActions(), 0u);
}

}  // namespace
