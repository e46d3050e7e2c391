/*
 * Checks the short text form of amounts and the steps by which a shown number counts towards its
 * target. Amounts below a million are written in full with thousands separators; larger ones drop
 * three digits at a time, without rounding up, and gain a suffix from K to T. countingStep() gives
 * the next number to show, and countAll() feeds its result back in until the target is reached, so
 * whole count sequences can be checked as well as single steps.
 */
#include "NumberFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ShortFormCase {
    unsigned long long amount;
    const char* price;
    const char* jar;
};

class ShortForm : public ::testing::TestWithParam<ShortFormCase> {};

// One amount drives both forms, which differ only in the dollar sign. The suffix changes at 10^6,
// 10^9, 10^12 and 10^15, so at least four digits remain: 1999999 becomes 1,999K, not 2,000K. T is
// the last suffix, so its number can grow past six digits.
TEST_P(ShortForm, MatchesTheWorkedExample) {
    EXPECT_EQ(convertPrice(GetParam().amount), GetParam().price);
    EXPECT_EQ(convertJar(GetParam().amount), GetParam().jar);
}

// The worked examples of the display form, then its edge cases.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ShortForm,
    ::testing::Values(
        ShortFormCase{0, "$0", "0"}, ShortFormCase{999, "$999", "999"},
        ShortFormCase{1000, "$1,000", "1,000"}, ShortFormCase{1500, "$1,500", "1,500"},
        ShortFormCase{999999, "$999,999", "999,999"}, ShortFormCase{1000000, "$1,000K", "1,000K"},
        ShortFormCase{1999999, "$1,999K", "1,999K"}, ShortFormCase{2000000, "$2,000K", "2,000K"},
        ShortFormCase{12345678901, "$12,345M", "12,345M"},
        ShortFormCase{268435456000, "$268,435M", "268,435M"},
        ShortFormCase{1000000000000, "$1,000B", "1,000B"},
        ShortFormCase{1000000000000000, "$1,000T", "1,000T"},
        ShortFormCase{18446744073709551615ULL, "$18,446,744T", "18,446,744T"}));

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ShortForm,
    ::testing::Values(ShortFormCase{1, "$1", "1"}, ShortFormCase{12345, "$12,345", "12,345"},
                      ShortFormCase{999999999, "$999,999K", "999,999K"},
                      ShortFormCase{1000000000, "$1,000M", "1,000M"},
                      ShortFormCase{999999999999, "$999,999M", "999,999M"},
                      ShortFormCase{999999999999999, "$999,999B", "999,999B"},
                      ShortFormCase{9999999999999999, "$9,999T", "9,999T"},
                      ShortFormCase{123456789012345678, "$123,456T", "123,456T"}));

struct StepCase {
    unsigned long long shown;
    unsigned long long target;
    unsigned long long next;
};

class CountingStep : public ::testing::TestWithParam<StepCase> {};

// The power is strictly below the distance: 10 away moves by 1, 11 away by 10. A distance of 1
// still moves by 1. The largest step is 10^12, and a distance above 10^13 goes straight to the
// target. The same holds downwards, as in 1000 to 900.
TEST_P(CountingStep, MovesByTheLargestPowerOfTenBelowTheDistance) {
    EXPECT_EQ(countingStep(GetParam().shown, GetParam().target), GetParam().next);
}

constexpr unsigned long long kE12 = 1000000000000ULL;
constexpr unsigned long long kE13 = 10000000000000ULL;

INSTANTIATE_TEST_SUITE_P(
    Table, CountingStep,
    ::testing::Values(
        StepCase{5, 5, 5}, StepCase{0, 1, 1}, StepCase{0, 2, 1}, StepCase{0, 10, 1},
        StepCase{0, 11, 10}, StepCase{0, 100, 10}, StepCase{0, 101, 100}, StepCase{0, 1000, 100},
        StepCase{0, 1001, 1000}, StepCase{0, 5000000, 1000000}, StepCase{0, kE12, kE12 / 10},
        StepCase{0, kE12 + 1, kE12}, StepCase{0, kE13, kE12}, StepCase{0, kE13 + 1, kE13 + 1},
        StepCase{1000, 0, 900}, StepCase{1, 0, 0}, StepCase{kE13 + 1, 0, 0},
        StepCase{18446744073709551615ULL - 3, 18446744073709551615ULL, 18446744073709551615ULL - 2},
        StepCase{0, 18446744073709551615ULL, 18446744073709551615ULL}));

// Returns each number shown after the start, the target included, and is empty when both are
// equal. The limit of 10000 frames ends the loop if the steps never meet the target, so a test
// fails instead of hanging.
std::vector<unsigned long long> countAll(unsigned long long shown, unsigned long long target) {
    std::vector<unsigned long long> frames;
    while (shown != target && frames.size() < 10000) {
        shown = countingStep(shown, target);
        frames.push_back(shown);
    }
    return frames;
}

TEST(CountingLabel, SevenBelowShowsEachOfTheNextSevenAmounts) {
    EXPECT_EQ(countAll(100, 107),
              (std::vector<unsigned long long>{101, 102, 103, 104, 105, 106, 107}));
}

TEST(CountingLabel, FarBelowJumpsInOneFrame) {
    EXPECT_EQ(countAll(0, kE13 + 1), (std::vector<unsigned long long>{kE13 + 1}));
}

// Step size depends on the distance alone, so both directions take equally many frames and open
// with a move of 10^6.
TEST(CountingLabel, CountsDownBySameSteps) {
    auto up = countAll(0, 5000000);
    auto down = countAll(5000000, 0);
    ASSERT_EQ(up.size(), down.size());
    EXPECT_EQ(down.front(), 4000000u);
    EXPECT_EQ(up.front(), 1000000u);
}

TEST(CountingLabel, FiveMillionClosesInAboutTenFramesPerDigit) {
    auto frames = countAll(0, 5000000);
    // 4 steps of 10^6, then 9 of each smaller power, then the last 10 of 1 (distance 10 -> 0).
    EXPECT_EQ(frames[3], 4000000u);
    // After four steps the distance is exactly 10^6, and the power must be below it, so the next
    // step is 10^5.
    EXPECT_EQ(frames[4], 4100000u);
    // The count comes to 4 + 5 * 9 + 10 = 59 frames, which leaves some room under the bound.
    EXPECT_LE(frames.size(), 70u);
    EXPECT_EQ(frames.back(), 5000000u);
}

}  // namespace
