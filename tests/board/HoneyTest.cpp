// Honey deliveries at the end point, the counting labels, the jar belt and the level-up.
#include "BoardFixture.h"
#include "NumberFormat.h"
#include "engine/media/Label.h"
#include "engine/media/ParticleSystem.h"
#include "engine/media/ProgressBar.h"

namespace {

// A flying bee held still inside the collection zone: it delivers once and, with no further
// move of its loop to clear the marker, never again.
void parkInTheZone(engine::Sprite* bee) {
    // The actions stop first, because a flight still running would carry the bee away from the
    // point it is put on next.
    bee->stopAllActions();
    bee->setPosition({179.584f, 407.674f});
}

}  // namespace

TEST_F(BoardTest, RestingBeeInTheZoneYieldsNothing) {
    firstStart();
    saveBee(0, 0, 3, "3");
    PlayArea* play = boot();
    // The bee stands exactly on the end point, so only its resting state can keep it from
    // delivering.
    play->imageMove[0][0]->setPosition(play->endPoint->getPosition());
    frames(30);
    EXPECT_EQ(NativeInterface::getJarTargetForLevel(), 0u);
    EXPECT_FALSE(effectPlayed("honey_pass.mp3"));
}

TEST_F(BoardTest, DeliveryCountsCoinsTimesTheBooster) {
    firstStart();
    // The count matches the one bee saved as flying below.
    store().setInt("beeMoveCount", 1);
    saveBee(0, 0, 2, "inmove");
    PlayArea* play = boot();
    speedBoost = 2;
    parkInTheZone(play->imageMove[0][0]);
    frames(1);

    EXPECT_EQ(NativeInterface::GetJar(), jarArray[1]);
    // The booster doubles the coins only; the jar stock and the level progress grow by the plain
    // amount for level 2, which is index 1 in the arrays.
    EXPECT_EQ(NativeInterface::GetCoin(), coinArray[1] * 2);
    EXPECT_EQ(NativeInterface::getJarTargetForLevel(), jarArray[1]);
    EXPECT_TRUE(effectPlayed("honey_pass.mp3"));
    // Staying in the zone does not deliver again.
    frames(20);
    EXPECT_EQ(NativeInterface::getJarTargetForLevel(), jarArray[1]);
}

TEST_F(BoardTest, DeliveryThatPassesTheRequirementReadiesTheLevelUp) {
    PlayArea* play = bootWithALevelUpDelivery();
    // Ten frames last about 0.17 s, longer than the bar's 0.1 s fill, so the percentage can be
    // compared with exactly 100.
    frames(10);

    EXPECT_EQ(play->levelLabel->getTag(), 10);
    EXPECT_EQ(play->levelLabel->getString(), "Level UP");
    EXPECT_EQ(play->levelBar->getPercentage(), 100.f);
    EXPECT_TRUE(play->levelUpHintHand->isVisible());
}

TEST_F(BoardTest, JarTimerIdlesOnAnEmptyStock) {
    firstStart();
    PlayArea* play = boot();
    // The belt layer already has children of its own, so the test compares with this count instead
    // of zero.
    const std::size_t beltChildren = play->beltLayer->getChildrenCount();
    play->createNewJar();
    EXPECT_EQ(play->beltLayer->getChildrenCount(), beltChildren);
    EXPECT_FALSE(effectPlayed("jar.mp3"));

    NativeInterface::setJar(3);
    // The timer's callback is called directly; it puts one jar on the belt and takes one from the
    // stock, from 3 down to 2.
    play->createNewJar();
    EXPECT_EQ(play->beltLayer->getChildrenCount(), beltChildren + 1);
    EXPECT_TRUE(effectPlayed("jar.mp3"));
    EXPECT_EQ(NativeInterface::GetJar(), 2u);
}

TEST_F(BoardTest, JarsRideTheBeltAndSellAtItsEnd) {
    firstStart();
    NativeInterface::setJar(1);
    PlayArea* play = boot();
    const std::size_t beltChildren = play->beltLayer->getChildrenCount();
    seconds(2.1);
    ASSERT_EQ(play->beltLayer->getChildrenCount(), beltChildren + 1);
    EXPECT_EQ(NativeInterface::GetJar(), 0u);

    // 30 units every 0.3 s at factor 1.1 from x 286 to past 1100.
    seconds(8.0);
    // The way is 814 units, or 28 steps of 30. That is 8.4 s at factor 1 and about 7.6 s at 1.1,
    // so the jar is gone within the 8 s.
    EXPECT_EQ(play->beltLayer->getChildrenCount(), beltChildren);
    EXPECT_EQ(NativeInterface::GetCoin(), 10u);
}

TEST_F(BoardTest, BeltStaysEndless) {
    firstStart();
    PlayArea* play = boot();
    seconds(60);
    // The pieces' positions are relative to the belt layer, so they are converted before being
    // compared with a limit in world units.
    const float x1 = play->beltLayer->convertToWorldSpace(play->belt1->getPosition()).x;
    const float x2 = play->beltLayer->convertToWorldSpace(play->belt2->getPosition()).x;
    EXPECT_LE(std::max(x1, x2), 1300.f + 40.f);
    // Either piece may be in front after a minute, so only the distance counts; a change in it
    // would show as a gap or an overlap.
    EXPECT_NEAR(std::abs(x1 - x2), 1526.f, 1.f);
}

TEST_F(BoardTest, CountersRollTowardsTheSavedAmounts) {
    firstStart();
    PlayArea* play = boot();
    frames(1);

    NativeInterface::setCoin(2500);
    // The count must still be rolling after 24 frames and arrive exactly on the 25th.
    frames(24);
    EXPECT_NE(play->shownCoins, 2500u);
    frames(1);
    EXPECT_EQ(play->shownCoins, 2500u);
    EXPECT_EQ(play->coinLabel->getString(), "$2,500");

    // A jump this large is not rolled: the label must show the full amount after a single frame.
    const unsigned long long far = 2500ull + 10000000000000ull + 1ull;
    NativeInterface::setJar(far);
    frames(1);
    EXPECT_EQ(play->shownJars, far);
    EXPECT_EQ(play->jarLabel->getString(), convertJar(far));
}

TEST_F(BoardTest, MachineOverlayFadesWhenNoBeeFlies) {
    firstStart();
    PlayArea* play = boot();
    play->fillMachine->setOpacity(255);
    play->dropParticle->setVisible(true);
    frames(10);
    EXPECT_EQ(play->fillMachine->getOpacity(), 0);
    EXPECT_FALSE(play->dropParticle->isVisible());

    // The second half starts over with one bee in flight, and the same ten frames must now leave
    // the overlay at full opacity.
    useFreshState();
    firstStart();
    store().setInt("beeMoveCount", 1);
    saveBee(0, 0, 1, "inmove");
    play = boot();
    play->fillMachine->setOpacity(255);
    frames(10);
    EXPECT_EQ(play->fillMachine->getOpacity(), 255);
}

TEST_F(BoardTest, LevelUpPaysAndOpensAMarker) {
    struct Case {
        int level;
        unsigned long long boost;
        unsigned long long reward;
    };
    // Level 1 pays 300, which a booster of 2 doubles to 600. Level 4 pays 300 raised by a tenth
    // three times, with fractions dropped: 330, 363, 399.
    for (const Case& c : {Case{1, 1, 300}, Case{1, 2, 600}, Case{4, 1, 399}}) {
        SCOPED_TRACE(c.level * 10 + static_cast<int>(c.boost));
        useFreshState();
        firstStart();
        store().setInt("whichLavel", c.level);
        // One above the requirement, because reaching it exactly does not ready the level-up.
        NativeInterface::addJarTargetForLevel(PlayArea::levelRequirement(c.level) + 1);
        PlayArea* play = boot();
        speedBoost = c.boost;
        // Read before the tap, since the level-up adds a tenth of the old level to the speed: 0.1
        // from level 1 and 0.4 from level 4.
        const float speedBefore = play->layerSpeed;

        tap(onScreen(play->levelUpButton));

        EXPECT_EQ(NativeInterface::GetCoin(), c.reward);
        EXPECT_EQ(NativeInterface::getCurLevel(), c.level + 1);
        EXPECT_EQ(NativeInterface::getJarTargetForLevel(), 0u);
        EXPECT_EQ(play->maxBeeCanMove, 1);
        EXPECT_EQ(store().getInt("maxBeeCanMove"), 1);
        // One more marker is visible than maxBeeCanMove says, so a value of 1 opens the marker at
        // index 1.
        EXPECT_TRUE(play->flightSlots[1]->isVisible());
        EXPECT_FLOAT_EQ(store().getFloat("layerSpeed"),
                        speedBefore + static_cast<float>(c.level) * 0.1f);
        EXPECT_EQ(play->levelLabel->getTag(), 0);
        EXPECT_EQ(play->levelLabel->getString(), "LEVEL " + std::to_string(c.level + 1));
        EXPECT_EQ(play->levelBar->getPercentage(), 0.f);
        EXPECT_TRUE(effectPlayed("btn_levelup.mp3"));
    }
}

TEST_F(BoardTest, LevelUpAtNineMarkersStillPays) {
    firstStart();
    // Nine is the upper limit, with all ten markers open; the level-up must leave it there and
    // still pay the reward.
    store().setInt("maxBeeCanMove", 9);
    NativeInterface::addJarTargetForLevel(501);
    PlayArea* play = boot();
    tap(onScreen(play->levelUpButton));
    EXPECT_EQ(play->maxBeeCanMove, 9);
    EXPECT_EQ(NativeInterface::GetCoin(), 300u);
}

TEST_F(BoardTest, LevelUpButtonDoesNothingUntilReady) {
    firstStart();
    // Exactly the level 1 requirement, which is one short of ready.
    NativeInterface::addJarTargetForLevel(500);
    PlayArea* play = boot();
    tap(onScreen(play->levelUpButton));
    EXPECT_EQ(NativeInterface::GetCoin(), 0u);
    EXPECT_EQ(NativeInterface::getCurLevel(), 1);
    EXPECT_EQ(NativeInterface::getJarTargetForLevel(), 500u);
    EXPECT_EQ(play->maxBeeCanMove, 0);
}

// The delivery that readies the level-up fills the bar over 0.1 s; a level-up tapped within that
// time resets the bar, and the fill still running must not bring it back.
TEST_F(BoardTest, LevelUpResetWinsOverTheBarsRunningFill) {
    // The fill lasts about six frames, so the taps fall near its start, middle and end.
    for (int framesBeforeTap : {1, 3, 5}) {
        SCOPED_TRACE(framesBeforeTap);
        useFreshState();
        PlayArea* play = bootWithALevelUpDelivery();
        frames(framesBeforeTap);
        ASSERT_EQ(play->levelLabel->getTag(), 10);
        // Without a fill still running at the tap, the final check would pass without testing
        // anything.
        ASSERT_GT(play->levelBar->getNumberOfRunningActions(), 0u);

        tap(onScreen(play->levelUpButton));
        ASSERT_EQ(play->levelLabel->getTag(), 0);
        // Half a second outlasts the fill, so a late write to the bar would show up here.
        seconds(0.5);
        EXPECT_EQ(play->levelBar->getPercentage(), 0.f);
    }
}
