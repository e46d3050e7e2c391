#include <gtest/gtest.h>

#include "NativeInterface.h"

namespace {

// Every column doubles from row to row except four irregular entries, which differ from their
// doubled value on purpose; those are used as they stand.
TEST(EconomyTables, DoubleFromRowToRowExceptTheFourPrintedOnes) {
    for (int i = 0; i < 30; ++i) {
        const unsigned long long doubling = 1ULL << i;
        if (i == 16) {
            EXPECT_EQ(jarArray[i], 3276680u);
        } else if (i == 29) {
            EXPECT_EQ(jarArray[i], 26843554560u);
        } else {
            EXPECT_EQ(jarArray[i], 5 * doubling) << "level " << i + 1;
        }
        EXPECT_EQ(coinArray[i], 25 * doubling) << "level " << i + 1;
        if (i == 21) {
            EXPECT_EQ(beePriceArray[i], 10488576000u);
        } else if (i == 22) {
            EXPECT_EQ(beePriceArray[i], 20977152000u);
        } else {
            EXPECT_EQ(beePriceArray[i], 500 * doubling) << "level " << i + 1;
        }
    }
}

TEST(EconomyTables, SpotValuesAsPrinted) {
    EXPECT_EQ(jarArray.size(), 30u);
    EXPECT_EQ(jarArray[0], 5u);
    EXPECT_EQ(jarArray[17], 655360u);
    EXPECT_EQ(coinArray[29], 13421772800u);
    EXPECT_EQ(beePriceArray[16], 32768000u);
    EXPECT_EQ(beePriceArray[23], 4194304000u);
    EXPECT_EQ(beePriceArray[29], 268435456000u);
}

}  // namespace
