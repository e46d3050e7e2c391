// The scene as it is built and as it comes back from the saved layout.
#include <limits>

#include "BoardFixture.h"
#include "engine/core/Log.h"
#include "engine/media/Label.h"
#include "engine/media/ProgressBar.h"
#include "engine/media/Skeleton.h"

namespace {

// Checks that the board is built correctly from the store and written back to it. Tests that need
// saved state write it before boot(), which reads slots, counters and level and mends damaged
// values. Running frames then brings the layout back to the store, and store().reload() leaves
// only what a restart would read. Further tests cover fixed positions, label widths, lap and egg
// timing, and the level formulas, which are static and need no board.
int visibleMarkers(const PlayArea& play) {
    int n = 0;
    for (auto* marker : play.flightSlots) n += marker->isVisible() ? 1 : 0;
    return n;
}

}  // namespace

TEST_F(BoardTest, FirstStartShowsLevelOneWithOneMarker) {
    firstStart();
    PlayArea* play = boot();

    EXPECT_EQ(PlayArea::levelRequirement(1), 500u);
    EXPECT_EQ(play->levelBar->getPercentage(), 0.f);
    EXPECT_EQ(play->levelLabel->getString(), "LEVEL 1");
    EXPECT_EQ(play->levelLabel->getTag(), 0);
    // maxBeeCanMove starts at 0, and the first marker is open even then.
    EXPECT_EQ(visibleMarkers(*play), 1);
    EXPECT_TRUE(play->flightSlots[0]->isVisible());
    EXPECT_FLOAT_EQ(play->layerSpeed, 1.1f);
}

TEST_F(BoardTest, LevelUpIsReadyOnlyAboveTheRequirement) {
    firstStart();
    store().setInt("whichLavel", 3);
    // Level 3 requires 2000, so 2001 is the smallest progress that readies the level-up.
    NativeInterface::addJarTargetForLevel(2001);
    PlayArea* play = boot();

    EXPECT_EQ(play->levelLabel->getString(), "Level UP");
    EXPECT_EQ(play->levelLabel->getTag(), 10);
    EXPECT_TRUE(play->levelUpHintHand->isVisible());
    EXPECT_TRUE(store().getBool("isHint"));

    // The hint hand shows once per installation.
    boot();
    // The second boot builds a new board from the same store, so the checks go through play_ and
    // not through a pointer from the first boot.
    EXPECT_EQ(play_->levelLabel->getTag(), 10);
    EXPECT_FALSE(play_->levelUpHintHand->isVisible());
}

TEST_F(BoardTest, ProgressEqualToTheRequirementIsNotEnough) {
    firstStart();
    store().setInt("whichLavel", 3);
    NativeInterface::addJarTargetForLevel(2000);
    PlayArea* play = boot();

    EXPECT_EQ(play->levelLabel->getTag(), 0);
    EXPECT_EQ(play->levelLabel->getString(), "LEVEL 3");
    // The bar is full at 2000 of 2000, although the level-up is not ready; a full bar alone must
    // not be taken as the signal.
    EXPECT_EQ(play->levelBar->getPercentage(), 100.f);
}

TEST_F(BoardTest, AllMarkersOpenAtNine) {
    firstStart();
    store().setInt("maxBeeCanMove", 9);
    PlayArea* play = boot();
    // Marker k is open while k is at most maxBeeCanMove, so 9 opens ten of them.
    EXPECT_EQ(visibleMarkers(*play), 10);
}

TEST_F(BoardTest, ScaledLayerStillTakesTouchesWhereTheyLand) {
    firstStart();
    // The screen settings are in place before boot, because the scale checked below is already set
    // when boot returns.
    isIphone = true;
    I5Width = 122.f;
    NativeInterface::setCoin(500);
    PlayArea* play = boot();
    ASSERT_FLOAT_EQ(play->getScaleX(), 0.8f);

    // The point is where the scaled button is drawn, so the touch has to be mapped back through
    // the 0.8 scale to reach it.
    tap(onScreen(play->singleBeeBuyButton));
    EXPECT_EQ(occupiedSlots(), 1);
}

// Eggs come from the one-shot calls at 3, 8 and 15 s and then every period.
TEST_F(BoardTest, EggPeriodFollowsTheHighestLevel) {
    struct Case {
        int lastBee;
        int eggsAt31s;
        int eggsAt61s;
    };
    // The three one-shot eggs are there by 31 s in both cases. With highest level 3 the periodic
    // timer has added one egg by 31 s and a second by 61 s; with level 4 the period is longer and
    // adds its first egg only between the two checks. At most five of the twelve slots fill, so a
    // full board never holds an egg back.
    for (const Case& c : {Case{3, 4, 5}, Case{4, 3, 4}}) {
        SCOPED_TRACE(c.lastBee);
        useFreshState();
        firstStart();
        setLastBee(c.lastBee);
        boot();
        seconds(31);
        EXPECT_EQ(occupiedSlots(), c.eggsAt31s);
        seconds(30);
        EXPECT_EQ(occupiedSlots(), c.eggsAt61s);
    }
}

TEST_F(BoardTest, EmptyStoreRestoresTwelveFreeSlots) {
    // There is no firstStart() here, so the slot keys are missing and must read as free slots.
    PlayArea* play = boot();
    for (int r = 0; r < PlayArea::kRows; ++r) {
        for (int c = 0; c < PlayArea::kCols; ++c) {
            EXPECT_EQ(play->imageBlock[r][c]->getTag(), 0);
            EXPECT_FALSE(play->imageMove[r][c]->isVisible());
        }
    }
    EXPECT_EQ(play->beeMoveCount, 0);
}

TEST_F(BoardTest, RestoresEggsBeesAndStaleFreeSlots) {
    firstStart();
    saveEgg(0, 0, "");
    // Tag 4 and name "2" disagree on purpose: the picture checked below must follow the tag.
    saveBee(0, 1, 4, "2");
    saveBee(1, 1, 2, "inmove2");
    saveSlot(1, 5, 0, 7, "inmove");
    PlayArea* play = boot();

    engine::Sprite* egg = play->imageMove[0][0];
    EXPECT_TRUE(egg->isVisible());
    EXPECT_EQ(egg->getTag(), 0);
    EXPECT_EQ(egg->getTextureFile(), "egg.png");

    engine::Sprite* bee = play->imageMove[0][1];
    EXPECT_EQ(bee->getTextureFile(), "bee_Dumy.png");
    ASSERT_NE(PlayArea::beeSkeleton(bee), nullptr);
    EXPECT_EQ(PlayArea::beeSkeleton(bee)->getCurrentAnimation(), "animation");
    EXPECT_EQ(play->imageOpacity[0][1]->getTextureFile(), "bee_4_opacity.png");
    // The faded picture has scale 0 under a resting bee and scale 1 while its bee flies.
    EXPECT_EQ(play->imageOpacity[0][1]->getScale(), 0.f);

    // Only the exact name counts as flying.
    engine::Sprite* resting = play->imageMove[1][1];
    EXPECT_EQ(resting->getActionByTag(PlayArea::kFlightActionTag), nullptr);
    EXPECT_EQ(resting->getPosition(), play->imageBlock[1][1]->getPosition());

    // A free slot keeps whatever stale occupant it had, hidden, and nothing flies.
    engine::Sprite* stale = play->imageMove[1][5];
    EXPECT_EQ(play->imageBlock[1][5]->getTag(), 0);
    EXPECT_EQ(stale->getTag(), 7);
    EXPECT_EQ(stale->getName(), "inmove");
    EXPECT_FALSE(stale->isVisible());
    EXPECT_EQ(play->beeMoveCount, 0);
}

TEST_F(BoardTest, FlyingBeesRestoreOnTheTrackInRowOrder) {
    firstStart();
    store().setInt("maxBeeCanMove", 2);
    // Three flyers match the three markers that a maxBeeCanMove of 2 opens, so nothing here needs
    // mending.
    store().setInt("beeMoveCount", 3);
    saveBee(0, 1, 1, "inmove");
    saveBee(0, 4, 2, "inmove");
    saveBee(1, 2, 3, "inmove");
    PlayArea* play = boot();

    const engine::Sprite* bees[] = {play->imageMove[0][1], play->imageMove[0][4],
                                    play->imageMove[1][2]};
    // Flyers are placed in row order, each 70 units behind the one before: row 0 column 1 at 970,
    // row 0 column 4 at 900 and row 1 column 2 at 830.
    const float xs[] = {970.f, 900.f, 830.f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(bees[i]->getPositionX(), xs[i]);
        EXPECT_FLOAT_EQ(bees[i]->getPositionY(), 238.755f);
        EXPECT_NE(bees[i]->getActionByTag(PlayArea::kFlightActionTag), nullptr);
    }
    EXPECT_EQ(play->imageOpacity[0][4]->getScale(), 1.f);
    EXPECT_TRUE(play->imageOpacity[0][4]->getChildren().front()->isVisible());
    // A flying bee plays "animation2", while a resting one plays "animation".
    EXPECT_EQ(PlayArea::beeSkeleton(play->imageMove[0][4])->getCurrentAnimation(), "animation2");
    EXPECT_EQ(play->beeMoveCount, 3);
}

// The time between two deliveries of one bee is its lap; each lap delivers exactly once.
TEST_F(BoardTest, LapTimeHalvesFromLevelOneToTwo) {
    struct Case {
        int level;
        double lapSeconds;
    };
    // The loop is about 2785.28 units long and a bee flies 300 units a second per level: 2785.28 /
    // 300 = 9.284 s at level 1, and half of that at level 2.
    for (const Case& c : {Case{1, 9.284}, Case{2, 4.642}}) {
        SCOPED_TRACE(c.level);
        useFreshState();
        firstStart();
        store().setInt("beeMoveCount", 1);
        saveBee(0, 0, c.level, "inmove");
        boot();

        const uint64_t start = engine::Director::instance().getFrameCount();
        std::vector<uint64_t> deliveries;
        unsigned long long before = NativeInterface::getJarTargetForLevel();
        // Three deliveries give two full laps. The time to the first one is not used, because the
        // bee starts partway round the loop.
        while (deliveries.size() < 3) {
            // Stepping one frame at a time keeps deliveries apart, so each increase can be
            // compared with a single yield.
            frames(1);
            unsigned long long now = NativeInterface::getJarTargetForLevel();
            if (now != before) {
                EXPECT_EQ(now - before, jarArray[c.level - 1]);
                deliveries.push_back(engine::Director::instance().getFrameCount());
                before = now;
            }
            // This stops an endless loop if deliveries fail. Level 1 needs about 6.3 s to the
            // first delivery and 18.6 s for two laps, well under the 40 s allowed.
            ASSERT_LT(engine::Director::instance().getFrameCount() - start, 60u * 40u);
        }
        for (int i = 1; i < 3; ++i) {
            const double lap = static_cast<double>(deliveries[i] - deliveries[i - 1]) / 60.0;
            // Deliveries are noticed only at the end of a frame, so the measured lap may differ
            // slightly from the exact time; two frames are allowed.
            EXPECT_NEAR(lap, c.lapSeconds, 2.0 / 60.0);
        }
    }
}

TEST_F(BoardTest, DamagedLayoutComesBackFreeWithSaneCounters) {
    firstStart();
    store().setInt("beeMoveCount", -3);
    store().setInt("maxBeeCanMove", 42);
    // Level 31 is just above the highest level, 30. The slot must come back free, and its flyer's
    // name must not add to the flying count.
    saveBee(0, 0, 31, "inmove");
    saveBee(0, 1, -2);
    saveBee(0, 2, 5, "inmove");
    // A plate tag is 0 for free or 1 for occupied, so 7 makes the slot damaged although its level
    // 2 bee would be valid.
    saveSlot(0, 3, 7, 2);
    // The capture has to exist before boot, because the damage is logged while the layout is
    // restored.
    engine::LogCapture log;
    PlayArea* play = boot();

    EXPECT_EQ(play->imageBlock[0][0]->getTag(), 0);
    EXPECT_FALSE(play->imageMove[0][0]->isVisible());
    EXPECT_EQ(play->imageBlock[0][1]->getTag(), 0);
    EXPECT_EQ(play->imageMove[0][2]->getTag(), 5);
    EXPECT_EQ(play->imageBlock[0][3]->getTag(), 0);
    // The saved -3 is replaced by the number of flyers that survive, here only the level 5 bee in
    // column 2.
    EXPECT_EQ(play->beeMoveCount, 1);
    EXPECT_EQ(play->maxBeeCanMove, 9);
    int lines = 0;
    for (const auto& line : log.lines()) lines += line.find("layout damaged") != std::string::npos;
    // Several values are damaged, yet one boot writes a single line about them.
    EXPECT_EQ(lines, 1);

    // The next save writes the mended layout.
    frames(1);
    EXPECT_EQ(store().getInt("imageBlock_0_0_tag"), 0);
    EXPECT_EQ(store().getInt("beeMoveCount"), 1);
}

TEST_F(BoardTest, EveryFrameLeavesTheWholeLayoutInTheStore) {
    firstStart();
    NativeInterface::setCoin(5000);
    PlayArea* play = boot();
    frames(1);
    // The test does not fix which slot the new bee takes, so it counts level 3 tags over the whole
    // board below.
    ASSERT_EQ(play->purchaseNewbee(3), PlayArea::kBought);
    frames(1);

    // What a restart would read back from the file.
    store().reload();
    int bees = 0;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 6; ++c) {
            char key[48];
            std::snprintf(key, sizeof key, "imageMove_%d_%d_tag", r, c);
            // getInt() alone could not tell a saved 0 from a missing key, so presence is checked
            // separately.
            EXPECT_TRUE(store().has(key)) << key;
            bees += store().getInt(key) == 3;
            std::snprintf(key, sizeof key, "imageBlock_%d_%d_tag", r, c);
            EXPECT_TRUE(store().has(key)) << key;
            std::snprintf(key, sizeof key, "imageMove_%d_%d_name", r, c);
            EXPECT_TRUE(store().has(key)) << key;
        }
    }
    EXPECT_EQ(bees, 1);
    EXPECT_TRUE(store().has("beeMoveCount"));
    EXPECT_TRUE(store().has("maxBeeCanMove"));
}

// A frame that changes nothing skips the store, so a change of any one saved value, on the
// board or in the store behind it, must still bring the whole layout back at the frame's end.
TEST_F(BoardTest, TheLayoutSaveNoticesEveryKindOfChange) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*change)(PlayArea*);
    };
    // The name "inmovf" is as long as the saved "inmove", so a comparison by length alone would
    // miss that change. The last three cases change the store and leave the board as it is.
    const Case cases[] = {
        {"occupant tag", [](PlayArea* p) { p->imageMove[1][4]->setTag(7); }},
        {"plate tag", [](PlayArea* p) { p->imageBlock[0][3]->setTag(1); }},
        {"occupant name", [](PlayArea* p) { p->imageMove[1][5]->setName("12"); }},
        {"same-length name", [](PlayArea* p) { p->imageMove[0][0]->setName("inmovf"); }},
        {"flying count", [](PlayArea* p) { p->beeMoveCount = 3; }},
        {"open markers", [](PlayArea* p) { p->maxBeeCanMove = 4; }},
        {"key removed from the store",
         [](PlayArea*) { engine::KeyValueStore::instance().remove("imageMove_1_2_name"); }},
        {"key overwritten in the store",
         [](PlayArea*) { engine::KeyValueStore::instance().setInt("imageBlock_1_1_tag", 1); }},
        {"store read again from its file",
         [](PlayArea*) {
             auto& kv = engine::KeyValueStore::instance();
             // The flush puts the wrong count 9 into the file and the reload reads it back, so the
             // next save must replace it with the board's 1.
             kv.setInt("beeMoveCount", 9);
             kv.flush();
             kv.reload();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useFreshState();
        firstStart();
        saveBee(0, 0, 2, "inmove");
        store().setInt("beeMoveCount", 1);
        PlayArea* play = boot();
        // After these frames store and board agree and saving has gone idle; otherwise a save
        // still due from boot could hide a missed change.
        frames(3);
        c.change(play);
        // One frame is all the save gets to notice the change.
        frames(1);

        store().reload();
        for (int r = 0; r < 2; ++r) {
            for (int col = 0; col < 6; ++col) {
                char key[48];
                std::snprintf(key, sizeof key, "imageMove_%d_%d_tag", r, col);
                // The default -1 matches none of the tags used here, so a missing key fails
                // instead of passing as 0.
                EXPECT_EQ(store().getInt(key, -1), play->imageMove[r][col]->getTag()) << key;
                std::snprintf(key, sizeof key, "imageBlock_%d_%d_tag", r, col);
                EXPECT_EQ(store().getInt(key, -1), play->imageBlock[r][col]->getTag()) << key;
                std::snprintf(key, sizeof key, "imageMove_%d_%d_name", r, col);
                // The default "?" plays the same part for names.
                EXPECT_EQ(store().getString(key, "?"), play->imageMove[r][col]->getName()) << key;
            }
        }
        EXPECT_EQ(store().getInt("beeMoveCount", -1), play->beeMoveCount);
        EXPECT_EQ(store().getInt("maxBeeCanMove", -1), play->maxBeeCanMove);
    }
}

TEST(LevelArithmetic, RequirementAndRewardSaturate) {
    constexpr auto kMax = std::numeric_limits<unsigned long long>::max();
    // Level 0 is treated like level 1 and is not shifted by a negative amount.
    EXPECT_EQ(PlayArea::levelRequirement(0), 500u);
    EXPECT_EQ(PlayArea::levelRequirement(1), 500u);
    EXPECT_EQ(PlayArea::levelRequirement(3), 2000u);
    // The requirement doubles with each level. 500 times 2 to the 55th, about 1.80e19, still fits
    // below the 64-bit limit of about 1.84e19; the next doubling would not, so level 57 gives the
    // maximum.
    EXPECT_EQ(PlayArea::levelRequirement(56), 500ull << 55);
    EXPECT_EQ(PlayArea::levelRequirement(57), kMax);
    EXPECT_EQ(PlayArea::levelRequirement(std::numeric_limits<int>::max()), kMax);

    // Each reward is a tenth above the one before, with the fraction dropped at every step: 399
    // gives 438.9 and so 438. Raising 300 in one go would give 439 for level 5.
    const unsigned long long rewards[] = {300, 330, 363, 399, 438};
    for (int level = 1; level <= 5; ++level) {
        EXPECT_EQ(PlayArea::levelUpReward(level), rewards[level - 1]) << level;
    }
    EXPECT_EQ(PlayArea::levelUpReward(5000), kMax);
    EXPECT_EQ(PlayArea::levelUpReward(std::numeric_limits<int>::max()), kMax);

    EXPECT_EQ(PlayArea::levelPercent(250, 500), 50.f);
    // In floating point this ratio rounds to 1, so the result must be kept from showing a full bar
    // while progress is still one short.
    EXPECT_EQ(PlayArea::levelPercent(kMax - 1, kMax), 99.f);
    // Progress beyond the requirement is capped at 100.
    EXPECT_EQ(PlayArea::levelPercent(kMax, 500), 100.f);
}

TEST_F(BoardTest, SlotsAndMarkersStandWhereTheArtExpectsThem) {
    PlayArea* play = boot();
    // Columns are 127.555 units apart and rows 131.708. Plate, faded picture and occupant of a
    // slot share one position.
    const float slotX[] = {334.036f, 461.591f, 589.146f, 716.701f, 844.256f, 971.811f};
    const float slotY[] = {470.035f, 338.327f};
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 6; ++c) {
            for (const engine::Sprite* node :
                 {play->imageBlock[r][c], play->imageOpacity[r][c], play->imageMove[r][c]}) {
                EXPECT_NEAR(node->getPositionX(), slotX[c], 1e-3f) << r << c;
                EXPECT_NEAR(node->getPositionY(), slotY[r], 1e-3f) << r << c;
            }
            EXPECT_EQ(play->imageBlock[r][c]->getLocalZOrder(), 0);
            // Occupants are drawn above the plates, including those of neighbouring slots they are
            // dragged across.
            EXPECT_EQ(play->imageMove[r][c]->getLocalZOrder(), 10);
        }
    }
    // Markers run from right to left, 26.808 units apart, so index 0 is the rightmost.
    const float markerX[] = {700.876f, 674.068f, 647.26f, 620.452f, 593.644f,
                             566.836f, 540.028f, 513.22f, 486.412f, 459.604f};
    for (int k = 0; k < 10; ++k) {
        EXPECT_NEAR(play->flightSlots[k]->getPositionX(), markerX[k], 1e-3f) << k;
        EXPECT_FLOAT_EQ(play->flightSlots[k]->getPositionY(), 238.755f);
    }
    EXPECT_NEAR(play->wheels[15]->getPositionX(), 158.164f + 15 * 66.836f, 1e-2f);
    EXPECT_EQ(play->noSpaceSign->getLocalZOrder(), 6000);
    // The sign is part of the scene from the start and stays fully transparent until it is needed.
    EXPECT_EQ(play->noSpaceSign->getOpacity(), 0);
}

// Amounts of hours of play fit the HUD's pictures: each label is drawn inside its pill or
// plaque.
TEST_F(BoardTest, HudLabelsFitTheirPictures) {
    firstStart();
    NativeInterface::setCoin(999999999999ULL);  // "$999,999M"
    NativeInterface::setJar(999999999ULL);      // "999,999K"
    NativeInterface::setBeePrice(1, 999999999ULL);
    PlayArea* play = boot();
    frames(1);

    auto drawnWidth = [](const engine::Label* label) {
        // The content size is the width before the label is shrunk to fit, so it is multiplied by
        // the fit scale to get the drawn width.
        return label->getContentSize().width * label->fitScale();
    };
    EXPECT_LE(drawnWidth(play->singleBeePriceLabel),
              play->singleBeeBuyButton->getContentSize().width - 16.f);
    EXPECT_LE(drawnWidth(play->jarLabel), 128.f);   // the plaque under the count
    EXPECT_LE(drawnWidth(play->coinLabel), 380.f);  // the top panel's dark pill

    // The Shop button is whole on a 1024-wide screen (the play layer is drawn at 0.8 in x).
    const engine::Vec2 shop = onScreen(play->beeBuyButton);
    // The button's position is its centre, so half its width, scaled by 0.8, is added to find the
    // right edge on screen.
    EXPECT_LE(shop.x + play->beeBuyButton->getContentSize().width * 0.8f / 2.f, 1024.f);
}
