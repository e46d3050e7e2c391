// Same-level highlights and the hint hands.
#include "BoardFixture.h"
#include "engine/media/Label.h"

namespace {

// Checks the help the board shows by itself: highlights on plates that hold bees of the picked
// level, and hands that point at the next action. A plate's first child is its highlight, and its
// visibility is what the tests read. Each test fills the store, boots, then acts through touches
// or timers. Some hands also leave a flag in the store, so a flag set before boot changes what
// appears.
bool lit(const PlayArea& play, int r, int c) {
    return play.imageBlock[r][c]->getChildren().front()->isVisible();
}

}  // namespace

TEST_F(BoardTest, PickingLightsEverySlotOfTheSameLevelAndADropHidesThem) {
    firstStart();
    saveBee(0, 0, 2);
    saveBee(0, 3, 2);
    saveBee(1, 1, 2);
    saveBee(1, 4, 1);
    // The egg will hatch to level 2, but its tag is 0, so its slot must stay dark.
    saveEgg(1, 5, "2");
    PlayArea* play = boot();

    runtime_->touchDown(onScreen(play->imageMove[0][0]));
    int litSlots = 0;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 6; ++c) litSlots += lit(*play, r, c);
    }
    // The picked bee's own slot counts as one of the three.
    EXPECT_EQ(litSlots, 3);
    EXPECT_TRUE(lit(*play, 0, 0));
    EXPECT_TRUE(lit(*play, 0, 3));
    EXPECT_TRUE(lit(*play, 1, 1));

    runtime_->touchUp(onScreen(play->imageMove[0][0]) + engine::Vec2{0.f, 40.f});
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 6; ++c) EXPECT_FALSE(lit(*play, r, c));
    }
}

TEST_F(BoardTest, FirstEggShowsTheTapHandBelowIt) {
    firstStart();
    // Eleven bees leave only row 1 column 5 free, so the egg has to land there.
    for (int slot = 0; slot < 11; ++slot) saveBee(slot / 6, slot % 6, 1 + slot % 2);
    PlayArea* play = boot();
    play->createEag();
    seconds(0.5);
    const engine::Vec2 egg = play->imageMove[1][5]->getPosition();
    EXPECT_TRUE(play->eggHintHand->isVisible());
    const engine::Vec2 below = egg - engine::Vec2{0.f, 60.f};
    EXPECT_EQ(play->eggHintHand->getPosition(), below);
    EXPECT_TRUE(store().getBool("eaggBrekHint"));

    tap(onScreen(play->imageBlock[1][5]));
    EXPECT_FALSE(play->eggHintHand->isVisible());
}

TEST_F(BoardTest, MoveHintFollowsMergesAndEndsWithTheFirstFlight) {
    firstStart();
    saveEgg(0, 0, "1");
    saveBee(0, 2, 1);
    PlayArea* play = boot();

    tap(onScreen(play->imageBlock[0][0]));
    EXPECT_TRUE(store().getBool("moveHint"));
    seconds(2.1);
    ASSERT_TRUE(play->moveHintHand->isVisible());

    // Two level 1 bees merge into level 2 on the first slot, and the hand must move there with the
    // result.
    dragBee(0, 2, play->imageMove[0][0]->getPosition());
    ASSERT_EQ(play->imageMove[0][0]->getTag(), 2);
    EXPECT_EQ(play->moveHintHand->getPosition(), play->imageMove[0][0]->getPosition());

    seconds(1.1);
    dragBee(0, 0, play->flightSlots[0]->getPosition());
    ASSERT_EQ(play->beeMoveCount, 1);
    EXPECT_FALSE(play->moveHintHand->isVisible());
    // The wait shows that no later timer brings the hand back after the flight.
    seconds(3);
    EXPECT_FALSE(play->moveHintHand->isVisible());
}

TEST_F(BoardTest, NoLevelUpHandOnceItWasShown) {
    firstStart();
    store().setBool("isHint", true);
    // 501 is one above the level 1 requirement of 500, so the level-up is ready and only the saved
    // flag keeps the hand hidden.
    NativeInterface::addJarTargetForLevel(501);
    PlayArea* play = boot();
    EXPECT_EQ(play->levelLabel->getTag(), 10);
    EXPECT_FALSE(play->levelUpHintHand->isVisible());
}

TEST_F(BoardTest, FirstJarStartsTheSwipeHandAndTheFirstSwipeHidesIt) {
    firstStart();
    NativeInterface::setJar(5);
    PlayArea* play = boot();
    seconds(3.2);
    EXPECT_TRUE(store().getBool("isHintSwipe"));
    EXPECT_TRUE(play->swipeHintHand->isVisible());

    drag({300.f, 100.f}, {460.f, 100.f});
    EXPECT_FALSE(play->swipeHintHand->isVisible());
}
