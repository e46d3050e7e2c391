#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "EconomyTestSupport.h"
#include "NativeInterface.h"

namespace {

using economytest::SavedStateTest;

class BeePrice : public SavedStateTest {
protected:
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
    EXPECT_EQ(prices, (std::vector<unsigned long long>{500, 575, 667, 780, 920, 1094, 1312}));
    EXPECT_EQ(NativeInterface::getBeePercentage(1), 21);
}

TEST_F(BeePrice, EachPurchaseRaisesThePercentageByOne) {
    NativeInterface::updateBeePrice(1);
    EXPECT_EQ(NativeInterface::getBeePrice(1), 575u);
    EXPECT_EQ(NativeInterface::getBeePercentage(1), 16);
    NativeInterface::updateBeePrice(1);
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
        GrowthCase{"zeroPrice", 0, 15, 0}, GrowthCase{"zeroPercent", 1000, 0, 1000},
        // The product leaves 64 bits, the result does not: no wrap, exact answer (2^63 * 1.5).
        GrowthCase{"productBeyond64Bits", 1ULL << 62, 50, (1ULL << 62) + (1ULL << 61)},
        GrowthCase{"resultBeyond64Bits", 1ULL << 63, 100, kMax},
        GrowthCase{"nearTheEnd", 260000000000000000ULL, 95, 507000000000000000ULL},
        GrowthCase{"negativeLowers", 1000, -10, 900},
        GrowthCase{"negativeFloorsAtZero", 1000, -150, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BeePrice, ManyPurchasesEndAtTheLargestAmountInsteadOfWrapping) {
    unsigned long long previous = 0;
    for (int purchase = 0; purchase < 120; ++purchase) {
        NativeInterface::updateBeePrice(2);
        const unsigned long long price = NativeInterface::getBeePrice(2);
        ASSERT_GE(price, previous) << "purchase " << purchase;
        previous = price;
    }
    EXPECT_EQ(previous, kMax);
}

}  // namespace

namespace {

class BeePriceFresh : public economytest::SavedStateTest {};

TEST_F(BeePriceFresh, AnAbsentPercentageGrowsNothingAndStartsCounting) {
    NativeInterface::setBeePrice(9, 1000);
    NativeInterface::updateBeePrice(9);
    EXPECT_EQ(NativeInterface::getBeePrice(9), 1000u);
    EXPECT_EQ(NativeInterface::getBeePercentage(9), 1);
}

TEST_F(BeePriceFresh, AnAbsentPriceStaysZero) {
    NativeInterface::setBeePercentage(9, 15);
    NativeInterface::updateBeePrice(9);
    EXPECT_EQ(NativeInterface::getBeePrice(9), 0u);
    EXPECT_EQ(NativeInterface::getBeePercentage(9), 16);
}

}  // namespace
