// The quick-buy button and purchaseNewbee.
#include "BoardFixture.h"
#include "NumberFormat.h"
#include "engine/media/Label.h"

namespace {

// A slot counts only if its block is marked occupied (tag 1) and its bee's tag is the level; the
// comparison adds 0 or 1.
int beesOfLevel(const PlayArea& play, int level) {
    int n = 0;
    for (int r = 0; r < PlayArea::kRows; ++r) {
        for (int c = 0; c < PlayArea::kCols; ++c) {
            n += play.imageBlock[r][c]->getTag() == 1 && play.imageMove[r][c]->getTag() == level;
        }
    }
    return n;
}

// Row and column are joined without a separator, so slot (1, 4) gives "isBeeUpgrade14"; single
// digits keep the keys distinct.
std::string upgradeKey(int r, int c) {
    return "isBeeUpgrade" + std::to_string(r) + std::to_string(c);
}

}  // namespace

TEST_F(BoardTest, BuyingWithExactlyThePriceLeavesNothing) {
    firstStart();
    NativeInterface::setCoin(500);
    PlayArea* play = boot();
    tap(onScreen(play->singleBeeBuyButton));

    EXPECT_EQ(NativeInterface::GetCoin(), 0u);
    EXPECT_EQ(beesOfLevel(*play, 1), 1);
    // Each purchase raises the price by the 15 percent set in firstStart(): 500 * 1.15 = 575.
    EXPECT_EQ(NativeInterface::getBeePrice(1), 575u);
    EXPECT_EQ(play->singleBeePriceLabel->getString(), "$575");
    EXPECT_TRUE(effectPlayed("btn.mp3"));

    // The bee flies in from the button and lands on its slot.
    seconds(0.6);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 6; ++c) {
            // The test does not assume which slot the purchase picks, so it skips the empty ones.
            if (play->imageBlock[r][c]->getTag() != 1) continue;
            EXPECT_EQ(play->imageMove[r][c]->getPosition(), play->imageBlock[r][c]->getPosition());
            EXPECT_EQ(play->imageOpacity[r][c]->getScale(), 0.f);
        }
    }
}

TEST_F(BoardTest, RefusedBuysShowTheirNotice) {
    struct Case {
        const char* what;
        unsigned long long coins;
        bool fullBoard;
        const char* notice;
    };
    // The first row misses the price of 500 by one coin. The last is short of coins and of space
    // at once, and the notice about space must win.
    const Case cases[] = {
        {"one coin short", 499, false, "BTN_NOT-INNOUGH-COINS.png"},
        {"full board", 100000, true, "BTN_NO-MORE-SPACE.png"},
        {"full board and short", 0, true, "BTN_NO-MORE-SPACE.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useFreshState();
        firstStart();
        NativeInterface::setCoin(c.coins);
        if (c.fullBoard) {
            // Fills both rows with twelve different levels: slot 7 becomes row 1, column 1, with a
            // level 8 bee.
            for (int slot = 0; slot < 12; ++slot) saveBee(slot / 6, slot % 6, 1 + slot);
        }
        PlayArea* play = boot();
        const int before = occupiedSlots();

        tap(onScreen(play->singleBeeBuyButton));

        EXPECT_EQ(play->noSpaceSign->getTextureFile(), c.notice);
        EXPECT_EQ(play->noSpaceSign->getOpacity(), 255);
        EXPECT_EQ(NativeInterface::GetCoin(), c.coins);
        EXPECT_EQ(occupiedSlots(), before);
        seconds(1.0);
        EXPECT_EQ(play->noSpaceSign->getOpacity(), 0);
    }
}

TEST_F(BoardTest, PurchaseNewbeeReportsAndRefreshesTheQuickBuyPrice) {
    firstStart();
    NativeInterface::setCoin(8000);
    for (int r = 0; r < 2; ++r) {
        // Sets the flag on every slot, so whichever one the new bee takes, the check below shows
        // that the purchase cleared it.
        for (int c = 0; c < 6; ++c) store().setBool(upgradeKey(r, c), true);
    }
    PlayArea* play = boot();
    // Buying level 5 leaves the level 1 price at 500, so only a wrong text put here beforehand can
    // show that the label was refreshed.
    play->singleBeePriceLabel->setString("stale");

    EXPECT_EQ(play->purchaseNewbee(6), PlayArea::kNotEnoughCoins);
    // 8000 is exactly the level 5 price, so the coins drop to 0 and the next price is 8000 * 1.15
    // = 9200.
    EXPECT_EQ(play->purchaseNewbee(5), PlayArea::kBought);
    EXPECT_EQ(NativeInterface::GetCoin(), 0u);
    EXPECT_EQ(NativeInterface::getBeePrice(5), 9200u);
    EXPECT_EQ(play->singleBeePriceLabel->getString(), convertPrice(500));
    // The click belongs to the button; calling purchaseNewbee() directly plays none.
    EXPECT_FALSE(effectPlayed("btn.mp3"));

    int bought = 0;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 6; ++c) {
            if (play->imageBlock[r][c]->getTag() != 1) continue;
            ++bought;
            EXPECT_EQ(play->imageMove[r][c]->getTag(), 5);
            EXPECT_EQ(play->imageOpacity[r][c]->getScale(), 0.f);
            EXPECT_EQ(play->imageMove[r][c]->getPosition(), play->imageBlock[r][c]->getPosition());
            EXPECT_FALSE(store().getBool(upgradeKey(r, c)));
        }
    }
    EXPECT_EQ(bought, 1);

    // One of the twelve slots is taken, so eleven more purchases fill the board. Coins are topped
    // up each time, which leaves plenty for the last call: it can fail only for lack of space.
    for (int i = 0; i < 11; ++i) {
        NativeInterface::setCoin(1000000);
        ASSERT_EQ(play->purchaseNewbee(1), PlayArea::kBought);
    }
    EXPECT_EQ(play->purchaseNewbee(1), PlayArea::kNoFreeSlot);
}
