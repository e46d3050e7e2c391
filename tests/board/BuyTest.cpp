// The quick-buy button and purchaseNewbee.
#include "BoardFixture.h"
#include "NumberFormat.h"
#include "engine/media/Label.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/PropertyList.h"
#include "engine/storage/Storage.h"
#include "support/SimulatedDisk.h"

namespace {

// A slot counts only when its plate's tag is 1, the mark of a taken slot, and its mover's tag
// equals the level. An egg is saved with a taken plate and mover tag 0, so it never counts as a
// bee of level 1 or above.
int beesOfLevel(const PlayArea& play, int level) {
    int n = 0;
    for (int r = 0; r < PlayArea::kRows; ++r) {
        for (int c = 0; c < PlayArea::kCols; ++c) {
            n += play.imageBlock[r][c]->getTag() == 1 && play.imageMove[r][c]->getTag() == level;
        }
    }
    return n;
}

// Row and column are joined without a separator, so slot (1, 5) gives "isBeeUpgrade15". That stays
// unambiguous only while both are single digits.
std::string upgradeKey(int r, int c) {
    return "isBeeUpgrade" + std::to_string(r) + std::to_string(c);
}

}  // namespace

// The boundary case: coins equal to the price must be enough. firstStart() sets a 15 percent rise
// for each level, so the next price is 500 + 75 = 575.
TEST_F(BoardTest, BuyingWithExactlyThePriceLeavesNothing) {
    firstStart();
    NativeInterface::setCoin(500);
    PlayArea* play = boot();
    tap(onScreen(play->singleBeeBuyButton));

    EXPECT_EQ(NativeInterface::GetCoin(), 0u);
    EXPECT_EQ(beesOfLevel(*play, 1), 1);
    EXPECT_EQ(NativeInterface::getBeePrice(1), 575u);
    EXPECT_EQ(play->singleBeePriceLabel->getString(), "$575");
    EXPECT_TRUE(effectPlayed("btn.mp3"));

    // The bee flies in from the button and lands on its slot.
    seconds(0.6);
    // The checks skip empty plates, so they would pass on an empty board; the count of one bee
    // above rules that out.
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 6; ++c) {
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
    // The last case fails on both counts and pins the order: a full board is reported ahead of
    // missing coins.
    const Case cases[] = {
        {"one coin short", 499, false, "BTN_NOT-INNOUGH-COINS.png"},
        {"full board", 100000, true, "BTN_NO-MORE-SPACE.png"},
        {"full board and short", 0, true, "BTN_NO-MORE-SPACE.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own saved state, or the full board of one would carry over into the
        // next.
        useFreshState();
        firstStart();
        NativeInterface::setCoin(c.coins);
        if (c.fullBoard) {
            // Slot 7 becomes row 1, column 1 with a level 8 bee. The layout must be saved before
            // boot(), which builds the scene from it.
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
        // Every slot gets the flag because the test does not fix which one the new bee will take.
        for (int c = 0; c < 6; ++c) store().setBool(upgradeKey(r, c), true);
    }
    PlayArea* play = boot();
    // With a wrong text in place, the later match proves that the purchase rewrote the label.
    play->singleBeePriceLabel->setString("stale");

    EXPECT_EQ(play->purchaseNewbee(6), PlayArea::kNotEnoughCoins);
    // This spends all 8000 coins, which also shows that the refused level 6 purchase took none.
    EXPECT_EQ(play->purchaseNewbee(5), PlayArea::kBought);
    EXPECT_EQ(NativeInterface::GetCoin(), 0u);
    EXPECT_EQ(NativeInterface::getBeePrice(5), 9200u);
    // The button still shows level 1's price of 500, not the 9200 that level 5 now costs.
    EXPECT_EQ(play->singleBeePriceLabel->getString(), convertPrice(500));
    EXPECT_FALSE(effectPlayed("btn.mp3"));

    int bought = 0;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 6; ++c) {
            if (play->imageBlock[r][c]->getTag() != 1) continue;
            ++bought;
            EXPECT_EQ(play->imageMove[r][c]->getTag(), 5);
            EXPECT_EQ(play->imageOpacity[r][c]->getScale(), 0.f);
            // No frame has run since the purchase, so this bee is on its plate at once, with no
            // flight to wait for.
            EXPECT_EQ(play->imageMove[r][c]->getPosition(), play->imageBlock[r][c]->getPosition());
            EXPECT_FALSE(store().getBool(upgradeKey(r, c)));
        }
    }
    EXPECT_EQ(bought, 1);

    // Eleven more bees fill the twelve slots. Coins are topped up each time, so the final refusal
    // can only come from the lack of space.
    for (int i = 0; i < 11; ++i) {
        NativeInterface::setCoin(1000000);
        ASSERT_EQ(play->purchaseNewbee(1), PlayArea::kBought);
    }
    EXPECT_EQ(play->purchaseNewbee(1), PlayArea::kNoFreeSlot);
}

// A process killed at any moment of a purchase leaves the coins or the bee on file, never
// neither: the board with the new bee is in place before the coins are taken from the saved
// game. Seen from the disk, at the very call that puts the new saved game in place.
TEST_F(BoardTest, APurchaseWritesTheBeeBeforeItsCoins) {
    const std::string root = "/melvane-purchase-" + std::to_string(::getpid());
    auto owned = std::make_unique<testsupport::SimulatedDisk>(root);
    // The reference is taken before ownership moves into the options, and keeps the disk within
    // the test's reach.
    testsupport::SimulatedDisk& disk = *owned;
    engine::Storage::Options options;
    options.fileSystem = std::move(owned);
    options.writablePath = root + "/data";
    useStorage(std::move(options));
    engine::Storage& storage = engine::Storage::current();
    store().reload();
    NativeInterface::reloadSavedGame();
    firstStart();
    NativeInterface::setCoin(1000);
    PlayArea* play = boot();
    seconds(0.1);

    const std::string coinsFile = root + "/data/savedgamedata.plist";
    const std::string boardFile = root + "/data/keyvalues.plist";
    std::vector<std::pair<int, double>> atEachCoinsWrite;  // plates taken, coins
    // Installed after the scene has started, so only the purchase's own writes are recorded.
    disk.afterOperation = [&](const char* op, const std::string& path) {
        // A string_view compares the text; == on the bare pointer would compare addresses.
        const std::string_view call = op;
        if ((call != "rename" && call != "exchange") || path != coinsFile) return;
        // A missing board file parses as nothing and counts as no plates taken.
        const auto board = engine::parsePlist(disk.contentInside(boardFile).value_or(""));
        const auto coins = engine::parsePlist(disk.contentInside(coinsFile).value_or(""));
        int taken = 0;
        for (const auto& [key, value] : board.value_or(engine::PlistDict{})) {
            taken += key.rfind("imageBlock_", 0) == 0 && value.number().value_or(0) == 1;
        }
        // The -1 marks an unreadable balance, which no real one can match.
        atEachCoinsWrite.emplace_back(taken, coins ? coins->at("score").number().value_or(-1) : -1);
    };
    tap(onScreen(play->singleBeeBuyButton));
    // The hook refers to locals of this test, while the disk lives on with the storage, so it is
    // removed first.
    disk.afterOperation = nullptr;

    EXPECT_EQ(beesOfLevel(*play, 1), 1);
    ASSERT_EQ(atEachCoinsWrite.size(), 1u) << "the coins and the price: one write";
    // One plate taken and 1000 - 500 coins. Had the coins gone first, the pair would read 0 and
    // 500.
    EXPECT_EQ(atEachCoinsWrite[0], std::make_pair(1, 500.0)) << "the bee was on file first";
    storage.checkpoints().finish();
}
