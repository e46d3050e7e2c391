/*
 * Opens the no-video popup over a Caller and drives it with real taps. ScreenTest::open() files
 * the popup under PlayArea::kPopupTag, and that one tag serves both sides: the caller looks it up
 * when a touch begins, and isOpen() uses it to tell whether the popup is still there.
 */
#include <gtest/gtest.h>

#include "NoAdsPopUp.h"
#include "ScreenTest.h"
#include "engine/media/Sprite.h"

namespace {

using screentest::ScreenTest;

// A caller as the game's screens are: it ignores touches that begin while a popup is its child.
class Caller : public engine::Layer {
public:
    Caller() {
        auto listener = engine::TouchListener::create();
        listener->onBegan = [this](const engine::Touch&) {
            if (getChildByTag(PlayArea::kPopupTag) == nullptr) ++reacted;
            return true;
        };
        addTouchListener(std::move(listener));
    }
    int reacted = 0;
};

class NoVideo : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        run(engine::Scene::create());
        caller_ = director().getRunningScene()->addChild(std::make_unique<Caller>());
        popup_ = open(caller_, NoAdsPopUp::create());
        runtime().stepFrames(1);
    }
    bool isOpen() const { return caller_->getChildByTag(PlayArea::kPopupTag) != nullptr; }

    Caller* caller_ = nullptr;
    NoAdsPopUp* popup_ = nullptr;
};

TEST_F(NoVideo, ATapOutsideOkKeepsItOpenAndReachesNothingBelow) {
    for (engine::Vec2 point :
         {engine::Vec2{100, 100}, engine::Vec2{512, 411}, engine::Vec2{1000, 700}}) {
        runtime().tap(point);
    }
    // A further second of frames gives anything the taps may have started time to show before the
    // checks.
    runtime().advance(1.0);
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(caller_->reacted, 0);
    EXPECT_TRUE(effects().empty());
    EXPECT_EQ(analytics_->screens, (std::vector<std::string>{"NoAdsPopUp"}));
}

TEST_F(NoVideo, OkGivesTouchesBackToTheCallerFromTheNextTouchOn) {
    tapNode(popup_->okButton());
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(caller_->reacted, 0) << "the OK touch itself is not the caller's";
    EXPECT_EQ(effects(), (std::vector<std::string>{"btn.mp3"}));
    // Same point as the first tap of the test above; with the popup gone it is counted, so the
    // caller goes from 0 to 1.
    runtime().tap({100, 100});
    EXPECT_EQ(caller_->reacted, 1);
}

TEST_F(NoVideo, SwitchesTheTouchDispatchOnWhenItOpens) {
    // Disabled by hand first, so the true result below has to come from opening the popup.
    director().getTouchDispatcher().setEnabled(false);
    open(caller_, NoAdsPopUp::create());
    EXPECT_TRUE(director().getTouchDispatcher().isEnabled());
}

}  // namespace
