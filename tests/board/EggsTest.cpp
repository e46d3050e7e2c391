// The egg timer, the hatch levels and the egg tap.
#include <set>

#include "BoardFixture.h"
#include "HintOverlay.h"
#include "engine/media/Skeleton.h"

// Checks how eggs reach the board, which level they hatch to and what a tap does to them. An egg
// is an occupied plate whose occupant has tag 0 and carries its hatch level as its name; the tap
// turns that name into the tag. The HatchLevel tests call PlayArea's static functions directly.
// The board tests write slots to the store first, then boot, then create or tap eggs, because the
// board takes its slots from the store at boot.
TEST(HatchLevel, DrawnFromTheHighestLevelReached) {
    struct Case {
        int lastBee;
        int low, high;
    };
    // The rows sit on the edges of the bands: 10 still gives level 1 alone, 11 opens 1 to 5 and 16
    // moves on to 5 to 10. The out-of-range values 31 and -4 fall back to level 1.
    const Case cases[] = {{0, 1, 1},    {10, 1, 1},   {11, 1, 5},   {15, 1, 5}, {16, 5, 10},
                          {21, 11, 13}, {26, 14, 17}, {30, 14, 17}, {31, 1, 1}, {-4, 1, 1}};
    engine::seedRandom(7);
    for (const Case& c : cases) {
        std::set<int> seen;
        for (int i = 0; i < 400; ++i) seen.insert(PlayArea::drawHatchLevel(c.lastBee));
        EXPECT_EQ(*seen.begin(), c.low) << c.lastBee;
        EXPECT_EQ(*seen.rbegin(), c.high) << c.lastBee;
        // Lowest, highest and count together prove a range without gaps: for 16 the set must hold
        // 6 values from 5 to 10.
        EXPECT_EQ(static_cast<int>(seen.size()), c.high - c.low + 1) << c.lastBee;
    }
}

TEST(HatchLevel, DamagedNamesHatchLevelOne) {
    // Only a plain whole number from 1 to 30 is taken; a trailing letter, a leading space or a
    // number too large for an int gives level 1.
    const std::pair<const char*, int> cases[] = {
        {"7", 7},  {"30", 30}, {"1", 1},  {"", 1},    {"0", 1},          {"31", 1},
        {"-3", 1}, {"7x", 1},  {" 7", 1}, {"abc", 1}, {"99999999999", 1}};
    for (const auto& [name, level] : cases) {
        EXPECT_EQ(PlayArea::hatchLevelFromName(name), level) << '"' << name << '"';
    }
}

TEST_F(BoardTest, LastFreeSlotStopsTheTimerUntilADragFreesOne) {
    firstStart();
    saveBee(0, 0, 1);
    saveBee(0, 1, 1);
    // Slots 2 to 10 get the distinct levels 4 to 12, so the two level 1 bees are the only pair
    // that can merge, and slot 11, row 1 column 5, is the only free one.
    for (int slot = 2; slot < 11; ++slot) saveBee(slot / 6, slot % 6, 2 + slot);
    PlayArea* play = boot();
    ASSERT_TRUE(play->isScheduled("createEag"));

    play->createEag();
    EXPECT_EQ(play->imageBlock[1][5]->getTag(), 1);
    EXPECT_EQ(play->imageMove[1][5]->getTag(), 0);
    EXPECT_FALSE(play->isScheduled("createEag"));

    seconds(0.5);
    // The merge empties the first slot, and that must start the egg timer again.
    dragBee(0, 0, play->imageMove[0][1]->getPosition());
    ASSERT_EQ(play->imageBlock[0][0]->getTag(), 0);
    EXPECT_TRUE(play->isScheduled("createEag"));
}

TEST_F(BoardTest, EggHatchesOnATapOnceItHasLanded) {
    firstStart();
    setLastBee(12);
    for (int slot = 0; slot < 11; ++slot) saveBee(slot / 6, slot % 6, 1 + slot % 2);
    // Left behind by an upgraded bee that was merged away: the new egg's bee was never upgraded.
    store().setBool("isBeeUpgrade15", true);
    PlayArea* play = boot();
    play->createEag();
    engine::Sprite* egg = play->imageMove[1][5];
    const int hatchLevel = std::stoi(egg->getName());
    ASSERT_GE(hatchLevel, 1);
    ASSERT_LE(hatchLevel, 5);
    EXPECT_FALSE(store().getBool("isBeeUpgrade15"));
    EXPECT_FALSE(egg->isVisible());

    // The tap goes to the plate while the egg is still hidden, and it must neither hatch the egg
    // nor play the sound.
    tap(onScreen(play->imageBlock[1][5]));
    EXPECT_EQ(egg->getTag(), 0);
    EXPECT_FALSE(effectPlayed("egg.mp3"));

    seconds(0.3);
    EXPECT_TRUE(egg->isVisible());
    tap(onScreen(play->imageBlock[1][5]));
    EXPECT_EQ(egg->getTag(), hatchLevel);
    EXPECT_EQ(egg->getTextureFile(), "bee_Dumy.png");
    ASSERT_NE(PlayArea::beeSkeleton(egg), nullptr);
    EXPECT_EQ(PlayArea::beeSkeleton(egg)->getCurrentAnimation(), "animation");
    EXPECT_TRUE(play->imageOpacity[1][5]->isVisible());
    EXPECT_TRUE(effectPlayed("egg.mp3"));

    // The new bee cannot be picked while it shakes out of its shell.
    runtime_->touchDown(onScreen(play->imageBlock[1][5]));
    EXPECT_EQ(play->pickedRow, -1);
    runtime_->touchUp(onScreen(play->imageBlock[1][5]));
    seconds(2.1);
    runtime_->touchDown(onScreen(play->imageBlock[1][5]));
    EXPECT_EQ(play->pickedRow, 1);
    EXPECT_EQ(play->pickedCol, 5);
}

TEST_F(BoardTest, DamagedEggNameHatchesLevelOne) {
    firstStart();
    saveEgg(0, 0, "bee");
    PlayArea* play = boot();
    tap(onScreen(play->imageBlock[0][0]));
    EXPECT_EQ(play->imageMove[0][0]->getTag(), 1);
}

TEST_F(BoardTest, SecondEggTapEverOpensTheTutorial) {
    firstStart();
    saveEgg(0, 0, "1");
    saveEgg(0, 2, "1");
    saveEgg(0, 4, "1");
    PlayArea* play = boot();

    tap(onScreen(play->imageBlock[0][0]));
    EXPECT_EQ(popup<HintOverlay>(), nullptr);
    tap(onScreen(play->imageBlock[0][2]));
    ASSERT_NE(popup<HintOverlay>(), nullptr);
    // The overlay goes before the third tap, so the last popup check sees only what that tap
    // opened.
    play->getChildByTag(PlayArea::kPopupTag)->removeFromParent();
    frames(1);
    tap(onScreen(play->imageBlock[0][4]));
    EXPECT_EQ(play->imageMove[0][4]->getTag(), 1);
    EXPECT_EQ(popup<HintOverlay>(), nullptr);
    EXPECT_EQ(store().getInt("hintScreenCounter"), 3);
}

TEST_F(BoardTest, EggOnAStaleFreeSlotHasNoLevel) {
    firstStart();
    for (int slot = 0; slot < 11; ++slot) saveBee(slot / 6, slot % 6, 1 + slot % 2);
    // The plate is free, yet its occupant still has tag 9 and a flyer's name; a new egg must
    // overwrite both picture and tag.
    saveSlot(1, 5, 0, 9, "inmove");
    PlayArea* play = boot();
    play->createEag();
    EXPECT_EQ(play->imageMove[1][5]->getTag(), 0);
    EXPECT_EQ(play->imageMove[1][5]->getTextureFile(), "egg.png");
}
