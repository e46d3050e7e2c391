// The booster and the speed-up through the rewarded video, their count-downs, and the swipe.
#include "BoardFixture.h"
#include "NoAdsPopUp.h"
#include "engine/media/Label.h"

// Minutes and seconds are each padded to two digits: 605 is 10 minutes and 5 seconds, so "10:05",
// while 59 stays under a minute as "00:59".
TEST(BoostTimer, CountDownTexts) {
    const std::pair<int, const char*> cases[] = {{600, "10:00"}, {610, "10:10"}, {605, "10:05"},
                                                 {120, "02:00"}, {119, "01:59"}, {65, "01:05"},
                                                 {59, "00:59"},  {9, "00:09"},   {0, "00:00"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(PlayArea::timerText(seconds), text) << seconds;
    }
}

TEST_F(BoardTest, BoosterCountsDownTwoMinutesThenGoesIdle) {
    firstStart();
    PlayArea* play = boot();
    play->boostButtonEffect();
    EXPECT_EQ(speedBoost, 2u);
    // The button stands at 254 while the boost runs and returns to 255 when it goes idle, as
    // checked at the end.
    EXPECT_EQ(play->boosterButton->getOpacity(), 254);
    EXPECT_EQ(play->boosterButton->getTextureFile(), "btn_timer.png");

    seconds(1.0);
    EXPECT_EQ(play->boosterTimeLabel->getString(), "01:59");
    seconds(59.0);
    EXPECT_EQ(play->boosterTimeLabel->getString(), "01:00");
    // 1.0 + 59.0 + 60.1 makes 120.1 s, just past the two minutes, so the result does not hang on
    // the exact last frame.
    seconds(60.1);
    EXPECT_EQ(speedBoost, 1u);
    EXPECT_EQ(play->boosterButton->getOpacity(), 255);
    EXPECT_EQ(play->boosterButton->getTextureFile(), "btn_booster.png");
    EXPECT_FALSE(play->boosterTimeLabel->isVisible());
    EXPECT_FALSE(play->isScheduled("changeTimer1"));
}

TEST_F(BoardTest, RewardedVideoGrantsOnceAndOnlyWhenWatched) {
    firstStart();
    PlayArea* play = boot();

    ads_->available = true;
    tap(onScreen(play->speedUpButton));
    ASSERT_EQ(ads_->shown.size(), 1u);
    // 2 stands for the speed-up. The recording service never calls back by itself, so the request
    // stays pending until the test plays an ending.
    EXPECT_EQ(play->pendingReward, 2);
    ads_->closeEarly();
    EXPECT_FALSE(play->speedUpActive);
    EXPECT_EQ(play->speedUpButton->getOpacity(), 255);

    // The video closed early left the speed-up pending; this tap must replace it, so that the
    // reward starts the booster and not the speed-up.
    tap(onScreen(play->boosterButton));
    ads_->watchToEnd();
    EXPECT_EQ(speedBoost, 2u);
    EXPECT_FALSE(play->speedUpActive);
    // Two videos were dismissed, with two callbacks each, yet only one request for the next video
    // is made.
    EXPECT_EQ(ads_->cached.size(), 1u);
    EXPECT_FALSE(Isrewarded);
    EXPECT_TRUE(effectPlayed("btn_speed_up_apply.mp3"));
}

TEST_F(BoardTest, NoVideoOpensTheNoVideoPopupOnly) {
    firstStart();
    PlayArea* play = boot();
    ads_->available = false;
    tap(onScreen(play->boosterButton));
    EXPECT_NE(popup<NoAdsPopUp>(), nullptr);
    EXPECT_TRUE(ads_->shown.empty());
    EXPECT_EQ(play->boosterButton->getOpacity(), 255);
    EXPECT_EQ(speedBoost, 1u);
    // The tap still records which boost was wanted, 1 for the booster, although no video was shown
    // and nothing was granted.
    EXPECT_EQ(play->pendingReward, 1);
}

TEST_F(BoardTest, SpeedUpDoublesFlightsAndMachineryAndASwipeStacksOnTheBelt) {
    firstStart();
    store().setInt("beeMoveCount", 1);
    saveBee(0, 0, 1, "inmove");
    PlayArea* play = boot();
    // The belt, jar timer and wheels run at a multiple of layerSpeed, while a flight runs at a
    // plain 1 or 2, so only the former are compared with base.
    const float base = play->layerSpeed;
    engine::Sprite* flyer = play->imageMove[0][0];

    play->SpeedButtonEffect();
    frames(1);
    EXPECT_FLOAT_EQ(speedOf(flyer, PlayArea::kFlightActionTag), 2.f);
    EXPECT_FLOAT_EQ(speedOf(play->beltLayer, PlayArea::kBeltActionTag), 2.f * base);
    EXPECT_FLOAT_EQ(speedOf(play->menuButton, PlayArea::kJarTimerActionTag), 2.f * base);
    EXPECT_FLOAT_EQ(speedOf(play->wheels[7], PlayArea::kWheelActionTag), 2.f * base);

    drag({300.f, 100.f}, {460.f, 100.f});
    frames(1);
    // The swipe's factor of 4 multiplies the speed-up's 2, giving 8 for the belt; the flight is
    // left at 2.
    EXPECT_FLOAT_EQ(speedOf(play->beltLayer, PlayArea::kBeltActionTag), 8.f * base);
    EXPECT_FLOAT_EQ(speedOf(flyer, PlayArea::kFlightActionTag), 2.f);
    // The swipe lasts three seconds. Once it is over the belt must fall back to the doubled speed,
    // not to base, because the speed-up is still running.
    seconds(3.1);
    EXPECT_FLOAT_EQ(speedOf(play->beltLayer, PlayArea::kBeltActionTag), 2.f * base);

    seconds(120);
    EXPECT_FALSE(play->speedUpActive);
    EXPECT_FLOAT_EQ(speedOf(flyer, PlayArea::kFlightActionTag), 1.f);
    EXPECT_FLOAT_EQ(speedOf(play->wheels[0], PlayArea::kWheelActionTag), base);
}

// The speed-up does not give its factors every frame, so whatever changes one while it runs must
// still be doubled by the next frame: a bee sent flying, a level-up of the conveyor's speed.
TEST_F(BoardTest, SpeedUpReachesWhatStartsOrChangesWhileItRuns) {
    firstStart();
    store().setInt("whichLavel", 1);
    // Puts the jar count one above what level 1 requires, so that the level-up button works later
    // in the test.
    NativeInterface::addJarTargetForLevel(PlayArea::levelRequirement(1) + 1);
    saveBee(0, 0, 1);
    PlayArea* play = boot();
    play->SpeedButtonEffect();
    frames(2);

    // Dropping the bee on a flight slot starts its flight action after the speed-up has begun;
    // that new action must be doubled one frame later.
    dragBee(0, 0, play->flightSlots[0]->getPosition());
    engine::Sprite* flyer = play->imageMove[0][0];
    ASSERT_EQ(flyer->getName(), "inmove");
    frames(1);
    EXPECT_FLOAT_EQ(speedOf(flyer, PlayArea::kFlightActionTag), 2.f);

    tap(onScreen(play->levelUpButton));
    ASSERT_EQ(NativeInterface::getCurLevel(), 2);
    frames(1);
    // The level-up changes layerSpeed, so the expected value is read from the scene now and not
    // from a copy taken at the start.
    EXPECT_FLOAT_EQ(speedOf(play->beltLayer, PlayArea::kBeltActionTag), 2.f * play->layerSpeed);
    EXPECT_FLOAT_EQ(speedOf(play->wheels[15], PlayArea::kWheelActionTag), 2.f * play->layerSpeed);

    seconds(121);
    ASSERT_FALSE(play->speedUpActive);
    EXPECT_FLOAT_EQ(speedOf(flyer, PlayArea::kFlightActionTag), 1.f);
    EXPECT_FLOAT_EQ(speedOf(play->beltLayer, PlayArea::kBeltActionTag), play->layerSpeed);
    // A second speed-up doubles everything again, although nothing else changed.
    play->SpeedButtonEffect();
    frames(1);
    EXPECT_FLOAT_EQ(speedOf(flyer, PlayArea::kFlightActionTag), 2.f);
    EXPECT_FLOAT_EQ(speedOf(play->menuButton, PlayArea::kJarTimerActionTag),
                    2.f * play->layerSpeed);
}

TEST_F(BoardTest, SwipeNeedsMoreThan150AlongTheStrip) {
    struct Case {
        engine::Vec2 from, to;
        bool triggers;
    };
    // The distance must exceed 150: 300 to 450 fails and 300 to 451 passes, as does 151 the other
    // way, 700 to 549. The last case also covers 151 across but ends 80 higher, away from the
    // strip, and is refused.
    const Case cases[] = {
        {{300.f, 100.f}, {450.f, 100.f}, false},
        {{300.f, 100.f}, {451.f, 100.f}, true},
        {{700.f, 100.f}, {549.f, 100.f}, true},
        {{300.f, 100.f}, {451.f, 180.f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to.x);
        // Each case boots its own scene on a new saved state, so a swipe from the case before
        // cannot still be running.
        useFreshState();
        firstStart();
        store().setInt("beeMoveCount", 1);
        saveBee(0, 0, 1, "inmove");
        PlayArea* play = boot();
        const float base = play->layerSpeed;

        runtime_->touchDown(c.from);
        runtime_->touchMove(c.to);
        runtime_->touchUp(c.to);
        EXPECT_EQ(play->isScheduled("schedulerKey"), c.triggers);
        EXPECT_FLOAT_EQ(speedOf(play->wheels[3], PlayArea::kWheelActionTag),
                        c.triggers ? 4.f * base : base);
        // A swipe speeds up the machinery only; the flight stays at 1 in every case.
        EXPECT_FLOAT_EQ(speedOf(play->imageMove[0][0], PlayArea::kFlightActionTag), 1.f);
    }
}

TEST_F(BoardTest, SecondSwipeWithinThreeSecondsDoesNothing) {
    firstStart();
    PlayArea* play = boot();
    const float base = play->layerSpeed;
    drag({300.f, 100.f}, {460.f, 100.f});
    seconds(1.0);
    drag({460.f, 100.f}, {300.f, 100.f});
    // Still 4, not 16: a swipe during a running one does not multiply again.
    EXPECT_FLOAT_EQ(speedOf(play->beltLayer, PlayArea::kBeltActionTag), 4.f * base);
    // This is 3.1 s after the first swipe but only 2.1 s after the second, so it also shows that
    // the second did not restart the three seconds.
    seconds(2.1);
    EXPECT_FLOAT_EQ(speedOf(play->beltLayer, PlayArea::kBeltActionTag), base);
}

TEST_F(BoardTest, LevelUpDuringASwipeStoresTheBaseSpeed) {
    firstStart();
    NativeInterface::addJarTargetForLevel(501);
    PlayArea* play = boot();
    const float base = play->layerSpeed;  // 1.0 stored + 0.1 for level 1

    drag({300.f, 100.f}, {460.f, 100.f});
    ASSERT_FLOAT_EQ(speedOf(play->beltLayer, PlayArea::kBeltActionTag), 4.f * base);
    tap(onScreen(play->levelUpButton));
    // With a base of 1.1 the stored value must be 1.2. Saving the swiped speed instead would give
    // 4.4 + 0.1 = 4.5 and make the boost permanent.
    EXPECT_FLOAT_EQ(store().getFloat("layerSpeed"), base + 0.1f);

    seconds(3.1);
    // When the swipe ends, the belt returns to the raised speed of 1.2 and not to the 1.1 it had
    // when the swipe began.
    EXPECT_FLOAT_EQ(speedOf(play->beltLayer, PlayArea::kBeltActionTag), base + 0.1f);
}

TEST_F(BoardTest, TheFirstDismissalThatFindsTheRewardGrants) {
    firstStart();
    PlayArea* play = boot();
    EXPECT_EQ(services::ads().getListener(), play);

    // No button was tapped, so the pending boost is set by hand.
    play->pendingReward = 2;
    play->reward("rewarded", "coins", 1.0);
    // The dismissals arrive here in the opposite order to the recording service's, so the grant
    // may not depend on which comes first. The later one finds the reward used up and must not ask
    // for another video.
    play->adViewDidDismissScreen("rewarded");
    EXPECT_TRUE(play->speedUpActive);
    EXPECT_EQ(ads_->cached.size(), 1u);
    play->adViewWillDismissScreen("rewarded");
    EXPECT_EQ(ads_->cached.size(), 1u);
    EXPECT_FALSE(Isrewarded);

    // Given back by the bee info popup when it closes.
    services::ads().setListener(nullptr);
    play->setListner();
    EXPECT_EQ(services::ads().getListener(), play);
}
