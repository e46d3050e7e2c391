// Boosts: the booster (double coins) and the speed-up (double speed) bought with a rewarded
// video, their count-downs, and the swipe along the belt that runs the machinery 4x for 3 s.
#include <cstdio>
#include <cstdlib>

#include "Globals.h"
#include "NoAdsPopUp.h"
#include "PlayArea.h"
#include "UIHelpers.h"
#include "engine/core/Log.h"
#include "engine/media/Audio.h"
#include "engine/media/Label.h"
#include "engine/media/Sprite.h"
#include "services/AdService.h"

namespace {

// A boost runs on two schedules started together: a one-second tick that rewrites the count-down
// label, and a single call after 120 seconds that takes the effect back and stops the tick. The
// seconds left live in the label's tag, which each tick lowers by one. Pressing a button only
// records the choice and asks for a video. The swipe is independent of both boosts and ends
// through its own scheduled call.
constexpr const char* kSwipeKey = "schedulerKey";
constexpr float kBoostSeconds = 120.f;

}  // namespace

std::string PlayArea::timerText(int seconds) {
    const int m = seconds / 60;
    const int s = seconds % 60;
    // Each part gets a leading zero when it is below ten: 65 gives "01:05" and 605 gives "10:05".
    const char* format =
        seconds >= 600 ? (s >= 10 ? "%d:%d" : "%d:0%d") : (s >= 10 ? "0%d:%d" : "0%d:0%d");
    char text[48];
    std::snprintf(text, sizeof text, format, m, s);
    return text;
}

void PlayArea::pressBoost(int which) {
    engine::AudioEngine::instance().playEffect("btn_speed_up_apply.mp3", false, 1.f, 0.f, 1.f);
    ScaleInOutEffectOnce(which == 1 ? boosterButton : speedUpButton);
    Isrewarded = false;
    pendingReward = which;
    auto& ads = services::ads();
    if (ads.isAvailable("rewarded")) {
        ads.show("rewarded");
    } else {
        openPopup(NoAdsPopUp::create());
    }
}

void PlayArea::boostButtonEffect() {
    boosterButton->setOpacity(254);
    boosterButton->setTexture("btn_timer.png");
    boosterTimeLabel->setVisible(true);
    boosterTimeLabel->setString("02:00");
    boosterTimeLabel->setTag(120);
    schedule("changeTimer1", [this](float) { changeTimer(1); }, 1.f, {1.f, 121});
    // collectHoney, sellJars and levelUp multiply their coins by this factor, which stays at 2
    // until changeBoost resets it.
    speedBoost = 2;
    scheduleOnce(
        "changeBoost", [this](float) { changeBoost(); }, kBoostSeconds);
}

void PlayArea::SpeedButtonEffect() {
    speedUpButton->setOpacity(254);
    speedUpButton->setTexture("btn_timer.png");
    speedUpTimeLabel->setVisible(true);
    speedUpTimeLabel->setString("02:00");
    speedUpTimeLabel->setTag(120);
    schedule("changeTimer2", [this](float) { changeTimer(2); }, 1.f, {1.f, 121});
    speedUpActive = true;
    scheduleOnce(
        "changeSpeed", [this](float) { changeSpeed(); }, kBoostSeconds);
}

void PlayArea::changeBoost() {
    speedBoost = 1;
    boosterButton->setOpacity(255);
    boosterButton->setTexture("btn_booster.png");
    boosterTimeLabel->setVisible(false);
    unschedule("changeTimer1");
}

void PlayArea::changeSpeed() {
    // With the flag down, update stops calling applySpeedUp and clears speedUpApplied_ on its next
    // frame.
    speedUpActive = false;
    speedUpButton->setOpacity(255);
    speedUpButton->setTexture("btn_speedup.png");
    speedUpTimeLabel->setVisible(false);
    unschedule("changeTimer2");
    setSpeeds(1.f, conveyorSpeed());
}

void PlayArea::changeTimer(int which) {
    engine::Label* label = which == 1 ? boosterTimeLabel : speedUpTimeLabel;
    const int left = label->getTag() - 1;
    label->setTag(left);
    label->setString(timerText(left));
}

void PlayArea::checkSwipe() {
    // Travel counts in either direction: from x 100, a touch at 250 is ignored and one at 251
    // counts. A running swipe boost blocks another until its three seconds are over.
    if (touchPoint.y >= 175.f || std::abs(touchPoint.x - swipeStart.x) <= 150.f ||
        isScheduled(kSwipeKey)) {
        return;
    }
    swipeHintHand->setVisible(false);
    // startSwipeHint shows the hand after a one-second delay; left running, that action could
    // bring it back after this swipe.
    swipeHintHand->stopActionByTag(kSwipeHintShowTag);
    engine::log("swipe");
    swipeStart = touchPoint;
    // The swipe factor is kept apart from layerSpeed, so a level-up during the swipe raises
    // and stores the base speed, and the swipe ends at the base speed.
    swipeFactor = 4.f;
    setSpeeds(-1.f, conveyorSpeed());
    scheduleOnce(
        kSwipeKey,
        [this](float) {
            swipeFactor = 1.f;
            setSpeeds(-1.f, conveyorSpeed());
        },
        3.f);
}
