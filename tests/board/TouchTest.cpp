// Picking, dragging and dropping bees through real touches: merge, exchange, flight, send-back,
// the bee info tap and the recall.
#include "BeeInfoScreen.h"
#include "BoardFixture.h"
#include "engine/media/Skeleton.h"

// Merging writes the result into the target slot and frees the source slot. The tags tell it: a
// plate tag is 1 for a taken slot and 0 for a free one, while a bee's own tag is its level.
TEST_F(BoardTest, MergingTwoLevelThreeBeesMakesALevelFour) {
    firstStart();
    setLastBee(3);
    saveBee(0, 0, 3);
    saveBee(0, 1, 3);
    store().setBool("isBeeUpgrade00", true);
    store().setBool("isBeeUpgrade01", true);
    PlayArea* play = boot();

    dragBee(0, 0, play->imageMove[0][1]->getPosition());

    EXPECT_EQ(play->imageMove[0][1]->getTag(), 4);
    EXPECT_EQ(play->imageOpacity[0][1]->getTextureFile(), "bee_4_opacity.png");
    ASSERT_NE(PlayArea::beeSkeleton(play->imageMove[0][1]), nullptr);
    EXPECT_EQ(play->imageBlock[0][0]->getTag(), 0);
    EXPECT_EQ(play->imageMove[0][0]->getTag(), 0);
    EXPECT_FALSE(play->imageMove[0][0]->isVisible());
    // Both slots start upgraded, and the merge must clear both flags. Otherwise the new level-4
    // bee, or the next bee in the emptied slot, would inherit an upgrade.
    EXPECT_FALSE(store().getBool("isBeeUpgrade00"));
    EXPECT_FALSE(store().getBool("isBeeUpgrade01"));
    EXPECT_EQ(lastBee, 4);
    EXPECT_EQ(store().getInt("lastBee"), 4);
    EXPECT_TRUE(effectPlayed("upgrade.mp3"));
    EXPECT_EQ(play->pickedRow, -1);
}

// Eggs come from the one-shot calls at 3, 8 and 15 s; a 30 s timer would add one at 30 s.
TEST_F(BoardTest, FirstMergeIntoLevelThreeSlowsTheEggTimer) {
    firstStart();
    setLastBee(2);
    saveBee(0, 0, 2);
    saveBee(0, 1, 2);
    PlayArea* play = boot();
    dragBee(0, 0, play->imageMove[0][1]->getPosition());
    ASSERT_EQ(lastBee, 3);

    // After 45 s the board holds the merged bee and the three one-shot eggs, 1 + 3 = 4. By 65 s
    // exactly one more has come, so the slowed timer fires between the two checks.
    seconds(45);
    EXPECT_EQ(occupiedSlots(), 1 + 3);
    seconds(20);
    EXPECT_EQ(occupiedSlots(), 1 + 4);
}

TEST_F(BoardTest, DropOnAnEggOrAFreeSlotExchangesTheSlots) {
    firstStart();
    saveBee(0, 0, 2);
    saveEgg(0, 2, "3");
    PlayArea* play = boot();
    // The sprites are remembered before the drag because an exchange swaps the pointers in
    // imageMove: afterwards [0][0] names the egg and [0][2] the bee.
    engine::Sprite* bee = play->imageMove[0][0];
    engine::Sprite* egg = play->imageMove[0][2];
    const engine::Vec2 slot00 = play->imageBlock[0][0]->getPosition();
    const engine::Vec2 slot02 = play->imageBlock[0][2]->getPosition();

    dragBee(0, 0, slot02);
    EXPECT_EQ(play->imageMove[0][2], bee);
    EXPECT_EQ(play->imageMove[0][0], egg);
    EXPECT_EQ(bee->getPosition(), slot02);
    EXPECT_EQ(egg->getPosition(), slot00);
    // The plates stay where they are; only the sprites above them trade places. An egg counts as
    // an occupant, so the plate it lands on is tagged 1.
    EXPECT_EQ(play->imageBlock[0][2]->getPosition(), slot02);
    EXPECT_EQ(play->imageBlock[0][0]->getTag(), 1);
    EXPECT_EQ(egg->getName(), "3");

    // Onto a free slot of the lower row: the plate tags travel with their slots.
    const engine::Vec2 slot13 = play->imageBlock[1][3]->getPosition();
    dragBee(0, 2, slot13);
    EXPECT_EQ(play->imageMove[1][3], bee);
    EXPECT_EQ(play->imageBlock[1][3]->getTag(), 1);
    EXPECT_EQ(play->imageBlock[0][2]->getTag(), 0);
    // The lower row lies at 470.035 - 131.7 = 338.335, and the bee must land on it exactly, not
    // merely near it.
    EXPECT_NEAR(bee->getPositionY(), 470.035f - 131.7f, 1e-3f);
}

TEST_F(BoardTest, SameLevelDropsThatMustNotMergeExchange) {
    struct Case {
        const char* what;
        int level;
        bool targetFlies;
    };
    // Equal levels would normally merge. These two pairs must not: one target is in flight, and
    // level 30 is the last level the content has bees for.
    for (const Case& c : {Case{"flying target", 2, true}, Case{"level 30", 30, false}}) {
        SCOPED_TRACE(c.what);
        useFreshState();
        firstStart();
        saveBee(0, 0, c.level);
        saveBee(0, 3, c.level, c.targetFlies ? "inmove" : "");
        // The saved count has to agree with the saved names: one bee named "inmove" goes with a
        // count of 1.
        store().setInt("beeMoveCount", c.targetFlies ? 1 : 0);
        PlayArea* play = boot();
        engine::Sprite* dragged = play->imageMove[0][0];
        engine::Sprite* target = play->imageMove[0][3];
        if (c.targetFlies) target->stopAllActions();  // hold it still under the finger

        dragBee(0, 0, target->getPosition());

        EXPECT_EQ(play->imageMove[0][3], dragged);
        EXPECT_EQ(play->imageMove[0][0], target);
        // Unchanged levels and two taken plates rule out a merge, which would have raised one tag
        // and freed a slot.
        EXPECT_EQ(dragged->getTag(), c.level);
        EXPECT_EQ(target->getTag(), c.level);
        EXPECT_EQ(play->imageBlock[0][0]->getTag(), 1);
        EXPECT_EQ(play->imageBlock[0][3]->getTag(), 1);
        EXPECT_FALSE(effectPlayed("upgrade.mp3"));
    }
}

TEST_F(BoardTest, TapOpensTheBeeInfoButAMoveOnlySendsBack) {
    struct Case {
        float lift;
        bool opensInfo;
    };
    // The lifts bracket the limit between a tap and a move: 19 units still opens the info, 20 no
    // longer does. Even 60 is less than half the 131.7 between the rows, so the bee stays nearest
    // its own slot and there is nothing to exchange with.
    for (const Case& c :
         {Case{0.f, true}, Case{19.f, true}, Case{20.f, false}, Case{60.f, false}}) {
        SCOPED_TRACE(c.lift);
        useFreshState();
        firstStart();
        saveBee(1, 3, 5);
        // The key ends in the row and then the column, so 13 is row 1, column 3. The popup must
        // report this flag together with the same slot.
        store().setBool("isBeeUpgrade13", true);
        PlayArea* play = boot();
        const engine::Vec2 home = play->imageMove[1][3]->getPosition();

        dragBee(1, 3, home + engine::Vec2{0.f, c.lift});

        auto* info = popup<BeeInfoScreen>();
        if (c.opensInfo) {
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->level(), 5);
            EXPECT_TRUE(info->upgraded());
            EXPECT_EQ(info->row(), 1);
            EXPECT_EQ(info->col(), 3);
        } else {
            EXPECT_EQ(info, nullptr);
        }
        // Both outcomes must end alike. Once the way back has had time to finish, the bee is home,
        // its ghost is hidden and its drawing order is the resting 10 again.
        seconds(0.6);
        EXPECT_EQ(play->imageMove[1][3]->getPosition(), home);
        EXPECT_EQ(play->imageOpacity[1][3]->getScale(), 0.f);
        EXPECT_EQ(play->imageMove[1][3]->getLocalZOrder(), 10);
    }
}

TEST_F(BoardTest, OneMarkerLetsOneBeeFlyAndARecallBringsItHome) {
    firstStart();
    saveBee(0, 0, 1);
    saveBee(0, 1, 1);
    PlayArea* play = boot();
    const engine::Vec2 marker = play->flightSlots[0]->getPosition();

    dragBee(0, 0, marker);
    engine::Sprite* flyer = play->imageMove[0][0];
    EXPECT_EQ(flyer->getName(), "inmove");
    EXPECT_EQ(play->beeMoveCount, 1);
    EXPECT_NE(flyer->getActionByTag(PlayArea::kFlightActionTag), nullptr);
    EXPECT_EQ(PlayArea::beeSkeleton(flyer)->getCurrentAnimation(), "animation2");
    EXPECT_TRUE(play->imageOpacity[0][0]->getChildren().front()->isVisible());

    // The second bee is dropped on the marker while the first one is out. It must be refused: the
    // count stays at 1 and the bee is back on its plate within 0.6 s.
    seconds(1);
    dragBee(0, 1, marker);
    EXPECT_NE(play->imageMove[0][1]->getName(), "inmove");
    EXPECT_EQ(play->beeMoveCount, 1);
    seconds(0.6);
    EXPECT_EQ(play->imageMove[0][1]->getPosition(), play->imageBlock[0][1]->getPosition());

    // A recall is a tap on the flyer's empty home plate, not on the bee itself. Count, name,
    // rotation and ghost are reset at once, but the bee needs time to travel, so its position is
    // checked only after the wait.
    tap(onScreen(play->imageBlock[0][0]));
    EXPECT_EQ(play->beeMoveCount, 0);
    EXPECT_EQ(flyer->getName(), "");
    EXPECT_EQ(flyer->getRotation(), 0.f);
    EXPECT_EQ(play->imageOpacity[0][0]->getScale(), 0.f);
    EXPECT_TRUE(effectPlayed("tap_bee_back.mp3"));
    seconds(0.5);
    EXPECT_EQ(flyer->getPosition(), play->imageOpacity[0][0]->getPosition());
    EXPECT_EQ(PlayArea::beeSkeleton(flyer)->getCurrentAnimation(), "animation");
}

TEST_F(BoardTest, RecallNeverTakesTheFlightCountBelowZero) {
    firstStart();
    store().setInt("beeMoveCount", 1);
    saveBee(0, 0, 1, "inmove");
    PlayArea* play = boot();
    // The count is forced out of step with the bee still marked as flying. A recall that simply
    // subtracted one would leave -1 here.
    play->beeMoveCount = 0;
    tap(onScreen(play->imageBlock[0][0]));
    EXPECT_EQ(play->beeMoveCount, 0);
    EXPECT_EQ(play->imageMove[0][0]->getName(), "");
}

TEST_F(BoardTest, TouchesWhileAPopupIsOpenDoNothing) {
    firstStart();
    NativeInterface::setCoin(5000);
    saveBee(0, 0, 1);
    PlayArea* play = boot();
    // A bare layer carrying the popup tag is enough to block the board, so the test depends on no
    // particular popup.
    auto cover = engine::Layer::create();
    play->addChild(std::move(cover), PlayArea::kPopupTag, PlayArea::kPopupTag);

    tap(onScreen(play->singleBeeBuyButton));
    drag(onScreen(play->imageMove[0][0]), onScreen(play->flightSlots[0]));
    // Unchanged coins and a single taken slot show that the buy button did nothing; the last two
    // checks show that the drag did not even move the bee.
    EXPECT_EQ(NativeInterface::GetCoin(), 5000u);
    EXPECT_EQ(occupiedSlots(), 1);
    EXPECT_EQ(play->beeMoveCount, 0);
    EXPECT_EQ(play->imageMove[0][0]->getPosition(), play->imageBlock[0][0]->getPosition());
}

TEST_F(BoardTest, FlyingBeeMovedByAnExchangeFliesOnFromThere) {
    firstStart();
    store().setInt("beeMoveCount", 1);
    saveBee(0, 0, 1);
    saveBee(0, 3, 2, "inmove");
    PlayArea* play = boot();
    engine::Sprite* dragged = play->imageMove[0][0];
    engine::Sprite* flyer = play->imageMove[0][3];
    const engine::Vec2 slot00 = play->imageBlock[0][0]->getPosition();

    // The touch is made step by step because the target is moving: its position is read only after
    // the finger is down, right before it is used.
    runtime_->touchDown(onScreen(dragged));
    const engine::Vec2 at = onScreen(flyer);
    runtime_->touchMove(at);
    runtime_->touchUp(at);

    ASSERT_EQ(play->imageMove[0][0], flyer);
    EXPECT_EQ(play->imageMove[0][3], dragged);
    // The flyer must carry on from its new slot, so it is checked for being near that slot, not
    // exactly on it.
    EXPECT_LT(flyer->getPosition().distance(slot00), 15.f);
    EXPECT_EQ(flyer->getName(), "inmove");

    // Keeping the name "inmove" alone would not prove a working flight. The rising figure shows
    // that honey still arrives after the exchange.
    const unsigned long long before = NativeInterface::getJarTargetForLevel();
    seconds(10);
    EXPECT_GT(NativeInterface::getJarTargetForLevel(), before);
}

// A ghost is seen (scale 1) only while its bee is picked up or flies. After a merge or an
// exchange every resting bee's ghost is back at 0, and a bee hatched where the merged bee was
// finds no ghost under it.
TEST_F(BoardTest, GhostShowsOnlyWhileItsBeeIsPicked) {
    struct Case {
        const char* what;
        int targetLevel;  // 2 merges with the dragged level-2 bee, 3 exchanges
    };
    for (const Case& c : {Case{"merge", 2}, Case{"exchange", 3}}) {
        SCOPED_TRACE(c.what);
        useFreshState();
        firstStart();
        saveBee(0, 0, 2);
        saveBee(0, 1, c.targetLevel);
        // Every other slot holds a bee of its own level, so the only free slot after the merge
        // is the one the dragged bee left.
        for (int slot = 2; slot < 12; ++slot) saveBee(slot / 6, slot % 6, 4 + slot);
        PlayArea* play = boot();
        frames(1);

        const engine::Vec2 from = onScreen(play->imageMove[0][0]);
        const engine::Vec2 to = onScreen(play->imageMove[0][1]);
        engine::Sprite* draggedGhost = play->imageOpacity[0][0];
        runtime_->touchDown(from);
        // A move of 30 units is enough to pick the bee up, so the ghost can be checked in mid-drag
        // before the finger goes on to the target.
        runtime_->touchMove({from.x + 30.f, from.y});
        EXPECT_EQ(draggedGhost->getScale(), 1.f);
        runtime_->touchMove(to);
        runtime_->touchUp(to);
        seconds(1);

        for (int r = 0; r < PlayArea::kRows; ++r) {
            for (int col = 0; col < PlayArea::kCols; ++col) {
                EXPECT_EQ(play->imageOpacity[r][col]->getScale(), 0.f) << r << "," << col;
            }
        }
        // An exchange leaves all twelve slots taken, so there is no room for an egg and the
        // hatching part applies to the merge alone.
        if (c.targetLevel != 2) continue;

        ASSERT_EQ(play->imageBlock[0][0]->getTag(), 0);
        play->createEag();
        seconds(1);
        ASSERT_EQ(play->imageBlock[0][0]->getTag(), 1);
        // The tap hatches the egg. The level of the new bee is left open, so any tag from 1 up
        // will do.
        tap(onScreen(play->imageMove[0][0]));
        seconds(2);
        EXPECT_GE(play->imageMove[0][0]->getTag(), 1);
        EXPECT_EQ(play->imageOpacity[0][0]->getScale(), 0.f);
    }
}

// Esc does what the close button of the popup on top does; with no popup it does nothing.
TEST_F(BoardTest, EscapeClosesThePopupOnTopThroughItsCloseButton) {
    struct Case {
        const char* what;
        bool opensPopup;
    };
    for (const Case& c : {Case{"bee shop", true}, Case{"settings", true}, Case{"bee info", true},
                          Case{"board alone", false}}) {
        SCOPED_TRACE(c.what);
        useFreshState();
        firstStart();
        saveBee(0, 0, 2);
        PlayArea* play = boot();
        frames(2);
        // As a std::string the name is compared by its text; comparing two char pointers would
        // compare addresses.
        const std::string what = c.what;
        if (what == "bee shop") tap(onScreen(play->beeBuyButton));
        if (what == "settings") tap(onScreen(play->menuButton));
        if (what == "bee info") tap(onScreen(play->imageMove[0][0]));
        seconds(1);
        // The popup's presence is settled before Esc is pressed; otherwise a popup that never
        // opened would pass as one that was closed.
        ASSERT_EQ(play->getChildByTag(PlayArea::kPopupTag) != nullptr, c.opensPopup);

        EXPECT_EQ(engine::Director::instance().pressEscape(), c.opensPopup);
        seconds(1.5);
        EXPECT_EQ(play->getChildByTag(PlayArea::kPopupTag), nullptr);
        if (c.opensPopup) {
            EXPECT_TRUE(effectPlayed("btn.mp3"));
        }
        EXPECT_EQ(play->imageMove[0][0]->getTag(), 2);  // the bee under the button is untouched
    }
}
