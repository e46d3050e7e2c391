/*
 * Checks how the price of a bee grows with purchases, how that state survives a restart, and what
 * is read when it is absent or damaged. Each purchase adds the level's current percentage of its
 * price, rounded down, and then raises that percentage by one. Prices live in the saved-game file
 * and percentages in the key-value store, so one can be lost without the other. Tests on BeePrice
 * begin from first-start values, while the growth table and BeePriceFresh begin from empty storage
 * and set only what they need.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <vector>

#include "EconomyTestSupport.h"
#include "NativeInterface.h"
#include "engine/core/Log.h"

namespace {

using economytest::SavedStateTest;

class BeePrice : public SavedStateTest {
protected:
    // The base set-up comes first because it gives the test its empty storage; firstStart() then
    // writes the table price and 15 percent for all 30 levels, which the expected numbers below
    // rely on.
    void SetUp() override {
        SavedStateTest::SetUp();
        firstStart();
    }
};

TEST_F(BeePrice, LevelOneGrowsOverItsFirstSixPurchases) {
    std::vector<unsigned long long> prices{NativeInterface::getBeePrice(1)};
    for (int purchase = 0; purchase < 6; ++purchase) {
        NativeInterface::updateBeePrice(1);
        prices.push_back(NativeInterface::getBeePrice(1));
    }
    // The first steps are 500 + 15% (75) = 575, then 575 + 16% (92) = 667, then 667 + 17% (113.39,
    // cut to 113) = 780. Rounding happens at every purchase, so the later prices depend on each
    // earlier cut.
    EXPECT_EQ(prices, (std::vector<unsigned long long>{500, 575, 667, 780, 920, 1094, 1312}));
    EXPECT_EQ(NativeInterface::getBeePercentage(1), 21);
}

TEST_F(BeePrice, EachPurchaseRaisesThePercentageByOne) {
    NativeInterface::updateBeePrice(1);
    EXPECT_EQ(NativeInterface::getBeePrice(1), 575u);
    EXPECT_EQ(NativeInterface::getBeePercentage(1), 16);
    NativeInterface::updateBeePrice(1);
    // Reloading here shows that both halves of the second purchase, the price and the percentage,
    // were stored and not just held in memory.
    restart();
    EXPECT_EQ(NativeInterface::getBeePrice(1), 667u);
    EXPECT_EQ(NativeInterface::getBeePercentage(1), 17);
}

TEST_F(BeePrice, GrowthRoundsDown) {
    NativeInterface::setBeePrice(5, 99);
    NativeInterface::updateBeePrice(5);
    EXPECT_EQ(NativeInterface::getBeePrice(5), 113u);  // 14.85 rounded down to 14
}

TEST_F(BeePrice, LevelsAreIndependent) {
    NativeInterface::updateBeePrice(4);
    EXPECT_EQ(NativeInterface::getBeePrice(1), 500u);
    EXPECT_EQ(NativeInterface::getBeePercentage(1), 15);
    EXPECT_EQ(NativeInterface::getBeePrice(4), 4600u);
    EXPECT_EQ(NativeInterface::getBeePercentage(4), 16);
}

// Valid levels are 1 to 30. Just outside them, reads give 0 and all four writers do nothing, so no
// stray entry appears in either storage, as the two checks after the loop confirm.
TEST_F(BeePrice, LevelsOutsideOneToThirtyReadZeroAndChangeNothing) {
    for (int level : {0, 31, -1}) {
        EXPECT_EQ(NativeInterface::getBeePrice(level), 0u);
        EXPECT_EQ(NativeInterface::getBeePercentage(level), 0);
        NativeInterface::setBeePrice(level, 5);
        NativeInterface::updateBeePrice(level);
        NativeInterface::setBeePercentage(level, 5);
        NativeInterface::updateBeePercentage(level, 5);
        EXPECT_EQ(NativeInterface::getBeePrice(level), 0u);
        EXPECT_EQ(NativeInterface::getBeePercentage(level), 0);
    }
    EXPECT_EQ(savedOnDisk().count("0_bee_price"), 0u);
    EXPECT_FALSE(engine::KeyValueStore::instance().has("beePercentage_31"));
}

TEST_F(BeePrice, PercentageOperations) {
    NativeInterface::setBeePercentage(3, 40);
    // The second argument is a change, not a new value: 40 - 5 = 35. The result is also read
    // straight from the store to pin the key it is kept under.
    NativeInterface::updateBeePercentage(3, -5);
    restart();
    EXPECT_EQ(NativeInterface::getBeePercentage(3), 35);
    EXPECT_EQ(engine::KeyValueStore::instance().getInt("beePercentage_3"), 35);
}

struct GrowthCase {
    const char* name;
    unsigned long long price;
    int percent;
    unsigned long long expected;
};

class BeePriceGrowth : public SavedStateTest, public ::testing::WithParamInterface<GrowthCase> {};

constexpr unsigned long long kMax = std::numeric_limits<unsigned long long>::max();

// Both price and percentage are set explicitly because this fixture has no first-start values. A
// result too large for 64 bits stops at kMax, and one below zero stops at 0, which then reads as
// the starting price: 1000 - 150% gives 32000 for level 7.
TEST_P(BeePriceGrowth, ComputesExactlyAndSaturates) {
    const auto& c = GetParam();
    NativeInterface::setBeePrice(7, c.price);
    NativeInterface::setBeePercentage(7, c.percent);
    NativeInterface::updateBeePrice(7);
    EXPECT_EQ(NativeInterface::getBeePrice(7), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BeePriceGrowth,
    ::testing::Values(
        // A price of 0 reads as level 7's starting price, 32000.
        GrowthCase{"zeroPrice", 0, 15, 36800}, GrowthCase{"zeroPercent", 1000, 0, 1000},
        // The product leaves 64 bits, the result does not: no wrap, exact answer (2^63 * 1.5).
        GrowthCase{"productBeyond64Bits", 1ULL << 62, 50, (1ULL << 62) + (1ULL << 61)},
        GrowthCase{"resultBeyond64Bits", 1ULL << 63, 100, kMax},
        GrowthCase{"nearTheEnd", 260000000000000000ULL, 95, 507000000000000000ULL},
        GrowthCase{"negativeLowers", 1000, -10, 900},
        GrowthCase{"negativeFloorsAtTheStartingPrice", 1000, -150, 32000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BeePrice, ManyPurchasesEndAtTheLargestAmountInsteadOfWrapping) {
    unsigned long long previous = 0;
    for (int purchase = 0; purchase < 120; ++purchase) {
        NativeInterface::updateBeePrice(2);
        const unsigned long long price = NativeInterface::getBeePrice(2);
        // Equality is allowed because the price stays at kMax once it gets there. A wrapped sum
        // would show up as a price lower than the previous one.
        ASSERT_GE(price, previous) << "purchase " << purchase;
        previous = price;
    }
    EXPECT_EQ(previous, kMax);
}

}  // namespace

namespace {

class BeePriceFresh : public economytest::SavedStateTest {};

// With no stored percentage the first purchase adds 0% and leaves 1000 unchanged, but still stores
// 1 percent. The second therefore adds 10 and gives 1010.
TEST_F(BeePriceFresh, AnAbsentPercentageReadsZeroAndOnlySlowsTheGrowth) {
    NativeInterface::setBeePrice(9, 1000);
    EXPECT_EQ(NativeInterface::getBeePercentage(9), 0);
    NativeInterface::updateBeePrice(9);
    EXPECT_EQ(NativeInterface::getBeePrice(9), 1000u);
    EXPECT_EQ(NativeInterface::getBeePercentage(9), 1);
    NativeInterface::updateBeePrice(9);
    EXPECT_EQ(NativeInterface::getBeePrice(9), 1010u);
}

TEST_F(BeePriceFresh, AnAbsentPriceReadsTheStartingPriceAndGrowsFromIt) {
    NativeInterface::setBeePercentage(9, 20);
    EXPECT_EQ(NativeInterface::getBeePrice(9), 128000u);
    // Growth starts from the table price although none was saved: 128000 + 20% (25600) = 153600.
    NativeInterface::updateBeePrice(9);
    EXPECT_EQ(NativeInterface::getBeePrice(9), 153600u);
    EXPECT_EQ(NativeInterface::getBeePercentage(9), 21);
}

// A lost saved game with the store intact, and single damaged entries: no bee is ever free,
// and the log says which price was read from the table, once.
TEST_F(BeePriceFresh, PricesThatAreNotThereOrNotNumbersReadTheTable) {
    firstStart();
    NativeInterface::updateBeePrice(1);
    // The .bak copy goes too, so that neither file is left for the restart to read.
    std::filesystem::remove(savedPath());
    std::filesystem::remove(savedPath() + ".bak");
    engine::LogCapture capture;
    restart();
    EXPECT_EQ(NativeInterface::GetCoin(), 0u);
    EXPECT_TRUE(capture.contains("savedgamedata.plist does not exist"));
    for (int level = 1; level <= 30; ++level) {
        EXPECT_EQ(NativeInterface::getBeePrice(level), beePriceArray[level - 1]) << level;
    }
    // One purchase raised this from 15 to 16. The price fell back to the table, but the percentage
    // is not in the deleted files.
    EXPECT_EQ(NativeInterface::getBeePercentage(1), 16);  // the store kept its growth
    (void)NativeInterface::getBeePrice(2);
    EXPECT_EQ(capture.lines().size(), 31u) << "one line for the file, one for each level";

    testsupport::writeText(savedPath(), R"(<plist version="1.0"><dict>
        <key>score</key><real>700</real>
        <key>2_bee_price</key><string>lots</string>
        <key>3_bee_price</key><true/>
        <key>4_bee_price</key><real>0</real>
        <key>5_bee_price</key><real>nan</real>
        <key>6_bee_price</key><real>123</real></dict></plist>)");
    capture.clear();
    restart();
    EXPECT_EQ(NativeInterface::GetCoin(), 700u);
    for (int level : {2, 3, 4, 5}) {
        EXPECT_EQ(NativeInterface::getBeePrice(level), beePriceArray[level - 1]) << level;
    }
    // A sound entry next to damaged ones is still used, even though 123 is far below the level's
    // table price.
    EXPECT_EQ(NativeInterface::getBeePrice(6), 123u);
    EXPECT_TRUE(capture.contains("2_bee_price is not a number"));
    EXPECT_TRUE(capture.contains("4_bee_price is 0"));
}

}  // namespace
