/*
 * Plays the merge lesson, in which the player drags one bee onto another and may close the overlay
 * only afterwards. The overlay is opened on an empty scene, without a play area, so the lesson is
 * tested by itself. Touches go in at fixed world points, and the tests follow the dragged bee, the
 * target, the pointer that shows the move and the close button through a merge, a missed drop and
 * stray touches.
 */
#include <gtest/gtest.h>

#include "HintOverlay.h"
#include "ScreenTest.h"
#include "engine/media/Sprite.h"

namespace {

using screentest::ScreenTest;

constexpr engine::Vec2 kLeftBee{275, 384};
constexpr engine::Vec2 kRightBee{752, 384};
constexpr engine::Vec2 kClose{947, 702};

class Tutorial : public ScreenTest {
protected:
    void SetUp() override {
        // The base set-up comes first, as the scene and the overlay need the runtime and director
        // it prepares.
        ScreenTest::SetUp();
        run(engine::Scene::create());
        overlay_ = open(director().getRunningScene(), HintOverlay::create());
        runtime().stepFrames(1);
    }
    bool isOpen() const {
        return director().getRunningScene()->getChildByTag(PlayArea::kPopupTag) != nullptr;
    }
    // A drop exactly on the target's centre, the move that completes the lesson.
    void merge() { runtime().drag(kLeftBee, kRightBee); }

    HintOverlay* overlay_ = nullptr;
};

// The bee pictures carry their number turned for the shop's head-up quarter turn: the lesson
// shows them the same way, so "1" and "2" read upright there too.
TEST_F(Tutorial, TheBeesStandHeadUpAsInTheShop) {
    EXPECT_FLOAT_EQ(overlay_->draggedBee()->getRotation(), -90.f);
    EXPECT_FLOAT_EQ(overlay_->targetBee()->getRotation(), -90.f);
}

TEST_F(Tutorial, TheCloseButtonStaysHiddenAndDeadUntilTheMerge) {
    runtime().advance(3.0);
    EXPECT_FLOAT_EQ(overlay_->closeButton()->getScale(), 0.f);
    runtime().tap(kClose);  // the very point where the button waits
    EXPECT_TRUE(isOpen());

    merge();
    EXPECT_EQ(overlay_->targetBee()->getTextureFile(), "bee_img2.png");
    // The dragged bee is shrunk to nothing, so only the target, now showing level 2, is left to
    // see.
    EXPECT_FLOAT_EQ(overlay_->draggedBee()->getScale(), 0.f);
    runtime().advance(0.2);
    EXPECT_GT(overlay_->closeButton()->getScale(), 1.0f);  // grown in, pulsing
    runtime().tap(kClose);
    EXPECT_FALSE(isOpen());
    // A single sound in the whole test: the early tap on the hidden button was silent as well.
    EXPECT_EQ(effects(), (std::vector<std::string>{"btn.mp3"}));
}

TEST_F(Tutorial, ADropThatMissesTheTargetPutsTheBeeBackAndRestartsThePointer) {
    runtime().advance(0.5);  // the pointer is half way
    runtime().drag(kLeftBee, {520, 600});
    engine::Sprite* pointer = overlay_->pointer();
    EXPECT_EQ(overlay_->draggedBee()->getPosition(), kLeftBee);
    EXPECT_EQ(overlay_->draggedBee()->getTag(), HintOverlay::kBeeResting);
    EXPECT_EQ(pointer->getOpacity(), 255);
    EXPECT_GT(pointer->getNumberOfRunningActions(), 0u);
    // Half way would be near x 514, so a tolerance of 10 cannot mistake a pointer that merely went
    // on for one that started again.
    EXPECT_NEAR(pointer->getPositionX(), 275.f, 10.f);  // one frame into a fresh cycle
    runtime().advance(1.05);  // the slide is over, the pointer fades where it ended
    EXPECT_FLOAT_EQ(pointer->getPositionX(), 754.f);
}

TEST_F(Tutorial, ATouchThatStartsOutsideTheBeeDoesNotMoveIt) {
    // The path begins left of and below the bee; only where a touch starts decides whether the bee
    // is picked up.
    runtime().drag({150, 200}, {600, 400});
    EXPECT_EQ(overlay_->draggedBee()->getPosition(), kLeftBee);
    EXPECT_EQ(overlay_->draggedBee()->getTag(), HintOverlay::kBeeResting);
    EXPECT_GT(overlay_->pointer()->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(overlay_->targetBee()->getTextureFile(), "bee_img1.png");
}

TEST_F(Tutorial, TouchesAfterTheMergeBringNeitherTheBeeNorThePointerBack) {
    merge();
    // Taken after the merge, so any later movement shows as a difference.
    const engine::Vec2 pointerAt = overlay_->pointer()->getPosition();
    runtime().tap({400, 200});
    runtime().drag(kLeftBee, {600, 300});
    runtime().advance(2.5);
    // The merged bee is parked far off the screen, out of reach of the drag that starts at its old
    // place.
    EXPECT_EQ(overlay_->draggedBee()->getPosition(), (engine::Vec2{100000, 100000}));
    EXPECT_EQ(overlay_->pointer()->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(overlay_->pointer()->getPosition(), pointerAt);
    EXPECT_EQ(overlay_->targetBee()->getTextureFile(), "bee_img2.png");
}

}  // namespace
