/*
 * Plays the shop popup over a running play area and checks which levels it unlocks, when its buy
 * buttons react, what a purchase does to price, coins and board, and how the list scrolls and the
 * popup closes. The fixture puts the balance and the highest bee reached in place first, then runs
 * the play area and opens the shop on it, so both start from that state. The tests tap, drag and
 * step frames through the runtime, then read the popup's nodes, the play area's slots and
 * NativeInterface's balance.
 */
#include <gtest/gtest.h>

#include "BeeBuyScreen.h"
#include "NumberFormat.h"
#include "ScreenTest.h"
#include "engine/media/Label.h"
#include "engine/media/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/ScrollView.h"

namespace {

using screentest::ScreenTest;

class Shop : public ScreenTest {
protected:
    // A negative storedLastBee leaves the key out of the store, so the game's own fallback is what
    // gets tested.
    void openShop(unsigned long long coins, int storedLastBee = -1) {
        NativeInterface::setCoin(coins);
        auto& store = engine::KeyValueStore::instance();
        if (storedLastBee >= 0) {
            store.setInt("lastBee", storedLastBee);
            store.flush();
        }
        area_ = runPlayArea();
        shop_ = open(area_, BeeBuyScreen::create());
        runtime().advance(0.7);  // the opening animation and the scroll to the top
    }
    bool isOpen() const { return area_->getChildByTag(PlayArea::kPopupTag) != nullptr; }
    // A slot counts only when its imageBlock tag is 1 and its imageMove tag is the level; a slot
    // marked as taken is not enough by itself.
    int beesOnBoard(int level) const {
        int count = 0;
        for (int r = 0; r < PlayArea::kRows; ++r) {
            for (int c = 0; c < PlayArea::kCols; ++c) {
                if (area_->imageBlock[r][c]->getTag() == 1 &&
                    area_->imageMove[r][c]->getTag() == level) {
                    ++count;
                }
            }
        }
        return count;
    }
    // Judged by picture and price, since isEnabled() is false both for a locked level and for an
    // unlocked one that costs too much.
    bool unlocked(int level) const {
        return shop_->buyButton(level)->getNormalImage() == "btn_buy.png" &&
               shop_->priceLabel(level)->isVisible();
    }

    PlayArea* area_ = nullptr;
    BeeBuyScreen* shop_ = nullptr;
};

// The highest unlocked level is the stored one minus 6, but at least 1: 30 gives 24 and 8 gives 2,
// while 7 and an absent key both give 1.
struct Unlock {
    int storedLastBee;  // -1: absent
    int highestUnlocked;
};

class ShopUnlock : public Shop, public ::testing::WithParamInterface<Unlock> {};

TEST_P(ShopUnlock, LevelsUnlockSixBelowTheHighestReached) {
    const Unlock c = GetParam();
    openShop(0, c.storedLastBee);
    for (int level = 1; level <= 30; ++level) {
        const bool expected = level <= c.highestUnlocked;
        EXPECT_EQ(unlocked(level), expected) << "level " << level;
        if (!expected) {
            EXPECT_EQ(shop_->buyButton(level)->getTextureFile(), "btn_lock.png");
            EXPECT_FALSE(shop_->buyButton(level)->isEnabled());
            // A locked button keeps full opacity although it is disabled; 150 marks an unlocked
            // one that the balance cannot pay for.
            EXPECT_EQ(shop_->buyButton(level)->getOpacity(), 255);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShopUnlock,
                         ::testing::Values(Unlock{-1, 1}, Unlock{7, 1}, Unlock{8, 2}, Unlock{9, 3},
                                           Unlock{30, 24}));

TEST_F(Shop, ABalanceEqualToAPriceEnablesThatButtonAtFullOpacity) {
    // A stored 8 unlocks level 2 as well (8 - 6 = 2), so its button is dimmed by its price and not
    // locked.
    openShop(500, 8);  // level 2 costs 1000
    EXPECT_TRUE(shop_->buyButton(1)->isEnabled());
    EXPECT_EQ(shop_->buyButton(1)->getOpacity(), 255);
    EXPECT_FALSE(shop_->buyButton(2)->isEnabled());
    EXPECT_EQ(shop_->buyButton(2)->getOpacity(), 150);

    // One coin short of level 1's price: the open shop has to notice a balance changed elsewhere
    // within a single frame.
    NativeInterface::setCoin(499);
    runtime().stepFrames(1);
    EXPECT_FALSE(shop_->buyButton(1)->isEnabled());
    EXPECT_EQ(shop_->buyButton(1)->getOpacity(), 150);
}

TEST_F(Shop, BuyingALevelOneBeeRaisesItsPriceAtOnceAndTheCoinsCountDown) {
    openShop(1000);
    EXPECT_EQ(shop_->coinLabel()->getString(), "$1,000");
    tapNode(shop_->buyButton(1));
    // The price goes up by 15 percent: 500 + 75 = 575.
    EXPECT_EQ(shop_->priceLabel(1)->getString(), "$575");
    EXPECT_EQ(NativeInterface::GetCoin(), 500u);
    EXPECT_EQ(beesOnBoard(1), 1);

    // The tap's frames have made the first steps already; the rest follow one per frame.
    unsigned long long shown = shop_->shownCoins();
    EXPECT_LT(shown, 1000u);
    int frames = 0;
    // The bound of 100 frames ends the loop if the count stalls, and the check after it then fails
    // instead of hanging.
    while (shown != 500 && frames < 100) {
        runtime().stepFrames(1);
        ASSERT_LE(shop_->shownCoins(), shown) << "counts down only";
        shown = shop_->shownCoins();
        ++frames;
    }
    EXPECT_EQ(shown, 500u);
    EXPECT_EQ(shop_->coinLabel()->getString(), "$500");
}

TEST_F(Shop, AFullBoardShowsTheNoSpaceNoticeAndTakesNoCoins) {
    openShop(1000000);
    // Marking the slot tags is enough to make the board full; no bees have to be placed.
    for (int r = 0; r < PlayArea::kRows; ++r) {
        for (int c = 0; c < PlayArea::kCols; ++c) area_->imageBlock[r][c]->setTag(1);
    }
    tapNode(shop_->buyButton(1));
    EXPECT_EQ(area_->noSpaceSign->getTextureFile(), "BTN_NO-MORE-SPACE.png");
    EXPECT_EQ(area_->noSpaceSign->getPosition(), (engine::Vec2{512, 384}));
    EXPECT_EQ(NativeInterface::GetCoin(), 1000000u);
    EXPECT_EQ(shop_->priceLabel(1)->getString(), "$500");
    EXPECT_TRUE(isOpen());
}

TEST_F(Shop, ClosingRemovesThePopupAfterSixTenthsOfASecond) {
    openShop(0);
    tapNode(shop_->closeButton());
    EXPECT_EQ(effects(), (std::vector<std::string>{"btn.mp3"}));
    runtime().advance(0.5);
    EXPECT_TRUE(isOpen());
    // 0.5 + 0.15 = 0.65 seconds after the tap, just past the closing time.
    runtime().advance(0.15);
    EXPECT_FALSE(isOpen());
}

TEST_F(Shop, ADragOverAButtonScrollsTheListAndBuysNothing) {
    // 1000 coins would pay for a level 1 bee, so a drag mistaken for a press would show in the
    // balance and on the board.
    openShop(1000);
    const float top = shop_->scrollView()->getInnerContainerPosition().y;
    const engine::Vec2 from = worldPoint(shop_->buyButton(1));
    runtime().drag(from, from + engine::Vec2{0, 150}, 0.3f);
    runtime().advance(2.0);
    EXPECT_GT(shop_->scrollView()->getInnerContainerPosition().y, top + 100.f);
    EXPECT_EQ(NativeInterface::GetCoin(), 1000u);
    EXPECT_EQ(beesOnBoard(1), 0);
}

TEST_F(Shop, TheListShowsLevelOneAtTheTopOfTheView) {
    openShop(0);
    engine::ScrollView* view = shop_->scrollView();
    // The top of the list is the container's lowest y, 475.2 - 3240 = -2764.8; scrolling on
    // towards higher levels raises it, which the drag test relies on.
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, 475.2f - 3240.f);
    EXPECT_TRUE(view->containsWorldPoint(worldPoint(shop_->buyButton(1))));
    EXPECT_FALSE(view->containsWorldPoint(worldPoint(shop_->buyButton(6))));
    EXPECT_NEAR(shop_->buyButton(30)->getPositionY(), 88.374f, 1e-3);
}

}  // namespace
