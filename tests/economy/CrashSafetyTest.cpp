// A process killed at any moment while it changes the coin balance leaves a saved-game file
// that parses and holds either the old or the new balance, and every other entry intact.
#include <gtest/gtest.h>

#include <cstdio>

#include "EconomyTestSupport.h"
#include "NativeInterface.h"
#include "support/CrashLoop.h"

namespace {

class SavedGameCrashSafety : public economytest::SavedStateTest {};

TEST_F(SavedGameCrashSafety, SigkillDuringAddCoinKeepsOldOrNewBalance) {
    firstStart();
    NativeInterface::setCoin(1000);
    uint64_t expected = 1000;
    int rounds = 0, cutMidWrite = 0;
    for (auto delay : testsupport::killMoments(7, 200)) {
        const uint64_t acked = testsupport::runAndKill(
            expected + 1, [](uint64_t) { NativeInterface::AddCoin(1); }, delay);
        std::string error;
        ASSERT_TRUE(engine::parsePlist(savedText(), &error).has_value())
            << "round " << rounds << ": " << error;
        if (testsupport::takeTemporaries(folder_.path()) > 0) ++cutMidWrite;
        restart();
        const uint64_t found = NativeInterface::GetCoin();
        ASSERT_TRUE(found == acked || found == acked + 1)
            << "round " << rounds << ": found " << found << ", last written " << acked;
        ASSERT_EQ(NativeInterface::getBeePrice(30), 268435456000u);
        ASSERT_EQ(NativeInterface::getBeePrice(1), 500u);
        expected = found;
        ++rounds;
    }
    EXPECT_GT(expected, 1000u);
    RecordProperty("killedMidWrite", cutMidWrite);
    std::printf("killed in the middle of a write in %d of %d rounds\n", cutMidWrite, rounds);
}

}  // namespace
