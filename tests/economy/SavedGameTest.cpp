/*
 * Checks what the game's amount calls leave on disk and read back, for coins, jar, prices, level
 * and lives, by running them on a folder that starts out empty. Amounts and prices live in
 * savedgamedata.plist, while the level and the bee percentages go through the key-value store. A
 * test makes its changes and then either parses the file directly or calls restart(), which
 * reloads the saved state so that the next reads come from disk. The two parameterized suites
 * cover how a stored number is read and how sums stop at the ends of the range.
 */
#include <gtest/gtest.h>

#include <limits>

#include "EconomyTestSupport.h"
#include "NativeInterface.h"
#include "engine/core/Log.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"

namespace {

using economytest::SavedStateTest;
using engine::PlistValue;

// 2^64 - 1 has no exact double: the nearest one is 2^64, one past the range, so reading has to
// clamp it back to this value.
constexpr unsigned long long kMax = std::numeric_limits<unsigned long long>::max();

class SavedGame : public SavedStateTest {};

// An absent price reads as the level's starting price, but an absent percentage reads as plain 0.
// The last check holds reads to having no side effect: none of them may create the file.
TEST_F(SavedGame, FreshInstallationReadsZeroAndTheStartingPrices) {
    EXPECT_EQ(NativeInterface::GetCoin(), 0u);
    EXPECT_EQ(NativeInterface::GetJar(), 0u);
    EXPECT_EQ(NativeInterface::getJarTargetForLevel(), 0u);
    EXPECT_EQ(NativeInterface::getCurLevel(), 0);
    EXPECT_EQ(NativeInterface::GetLife(), 0);
    EXPECT_EQ(NativeInterface::getBeePrice(1), 500u);
    EXPECT_EQ(NativeInterface::getBeePercentage(1), 0);
    EXPECT_FALSE(testsupport::exists(savedPath()));
}

TEST_F(SavedGame, FirstStartWritesEveryPriceAndPercentage) {
    firstStart();
    restart();
    EXPECT_EQ(NativeInterface::getBeePrice(1), 500u);
    EXPECT_EQ(NativeInterface::getBeePrice(17), 32768000u);
    EXPECT_EQ(NativeInterface::getBeePrice(22), 10488576000u);
    EXPECT_EQ(NativeInterface::getBeePercentage(1), 15);
    EXPECT_EQ(NativeInterface::getBeePercentage(30), 15);
    EXPECT_EQ(NativeInterface::getCurLevel(), 1);
    // Read from the data folder under the file's own name: where the game saves it.
    EXPECT_EQ(NativeInterface::savedGamePath(), savedPath());
    engine::PlistDict d = savedOnDisk();
    EXPECT_EQ(d.size(), 32u);  // score, jar and thirty prices; no jarTarget yet
    EXPECT_EQ(d.count("jarTarget"), 0u);
    // The last entry set is a real; the others were written back as strings.
    EXPECT_EQ(d.at("30_bee_price"), PlistValue(268435456000.0));
    // This entry was a real holding 500 until the price of level 2 was set; that save turned it
    // into text, so the comparison is with a string and not with a number.
    EXPECT_EQ(d.at("1_bee_price"), PlistValue("500.0000000000000000"));
    EXPECT_EQ(d.at("score"), PlistValue("0.0000000000000000"));
}

TEST_F(SavedGame, TheEntrySetIsARealAndTheOthersStringsWithSixteenDecimals) {
    firstStart();
    NativeInterface::AddCoin(1234);
    const std::string text = savedText();
    // The searched text includes the newline and the tab, so this pins the layout of the file as
    // well as the kinds of the elements.
    EXPECT_NE(text.find("<key>score</key>\n\t<real>1234.0000000000000000</real>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<key>jar</key>\n\t<string>0.0000000000000000</string>"),
              std::string::npos);
    EXPECT_NE(text.find("<key>17_bee_price</key>\n\t<string>32768000.0000000000000000</string>"),
              std::string::npos);
}

// By the end the jar and its target have been rewritten as text by later saves, so the values read
// here have made the trip from number to string and back.
TEST_F(SavedGame, AddCoinLeavesEveryOtherEntryAsItWas) {
    firstStart();
    NativeInterface::setJar(77);
    NativeInterface::addJarTargetForLevel(9);
    NativeInterface::AddCoin(50);
    restart();
    EXPECT_EQ(NativeInterface::GetCoin(), 50u);
    EXPECT_EQ(NativeInterface::GetJar(), 77u);
    EXPECT_EQ(NativeInterface::getJarTargetForLevel(), 9u);
    for (int level = 1; level <= 30; ++level) {
        EXPECT_EQ(NativeInterface::getBeePrice(level), beePriceArray[level - 1]);
    }
}

// Nothing restarts between a change and its check: savedOnDisk() parses the file anew each time,
// so an amount held only in memory would fail. The balance goes 10, 15, 11; the jar starts absent,
// counts as 0, and ends at 0 + 3 - 1 = 2.
TEST_F(SavedGame, EveryChangeIsInTheFileBeforeTheCallReturns) {
    NativeInterface::setCoin(10);
    EXPECT_EQ(savedOnDisk().at("score"), PlistValue(10.0));
    NativeInterface::AddCoin(5);
    EXPECT_EQ(savedOnDisk().at("score"), PlistValue(15.0));
    NativeInterface::DeductCoin(4);
    EXPECT_EQ(savedOnDisk().at("score"), PlistValue(11.0));
    NativeInterface::AddJar(3);
    NativeInterface::DeductJar(1);
    EXPECT_EQ(savedOnDisk().at("jar"), PlistValue(2.0));
    NativeInterface::updateLevel();
    // Without the reload the store could answer from memory, and the check would not show that
    // updateLevel() had flushed.
    engine::KeyValueStore::instance().reload();
    EXPECT_EQ(engine::KeyValueStore::instance().getInt("whichLavel"), 1);
}

// An absent target and a zero one read the same through the getter, so the entry has to be looked
// up in the file itself.
TEST_F(SavedGame, ResetJarTargetWritesAZeroEntryEvenWhenNoneExisted) {
    NativeInterface::resetJarTargetForLevel();
    EXPECT_EQ(savedOnDisk().at("jarTarget"), PlistValue(0.0));
    NativeInterface::addJarTargetForLevel(40);
    NativeInterface::addJarTargetForLevel(2);
    EXPECT_EQ(NativeInterface::getJarTargetForLevel(), 42u);
    NativeInterface::resetJarTargetForLevel();
    EXPECT_EQ(NativeInterface::getJarTargetForLevel(), 0u);
}

TEST_F(SavedGame, AFractionalScoreTruncatesAndIsRewrittenWhole) {
    writeSaved("<key>score</key><real>1500.9</real>");
    EXPECT_EQ(NativeInterface::GetCoin(), 1500u);
    // Adding nothing still saves: the balance is read as 1500, 0 is added, and the whole number
    // replaces 1500.9 for good.
    NativeInterface::AddCoin(0);
    EXPECT_NE(savedText().find("<real>1500.0000000000000000</real>"), std::string::npos);
}

TEST_F(SavedGame, UpdateLevelOnAbsentLevelGivesOne) {
    NativeInterface::updateLevel();
    EXPECT_EQ(NativeInterface::getCurLevel(), 1);
    NativeInterface::updateLevel();
    restart();
    EXPECT_EQ(NativeInterface::getCurLevel(), 2);
}

// Lives are signed and do not stop at zero as coins and jar do: 0 + 3 - 5 gives -2, and the sign
// survives a restart.
TEST_F(SavedGame, LifeCounterMayGoBelowZero) {
    NativeInterface::AddLife(3);
    NativeInterface::DeductLife(5);
    restart();
    EXPECT_EQ(NativeInterface::GetLife(), -2);
}

struct ReadCase {
    const char* name;
    // A complete XML element, pasted as it stands after the key.
    const char* element;  // the element stored under "score"
    unsigned long long coins;
};

// The parameter comes from WithParamInterface because the fixture already brings a test base class
// of its own; TestWithParam would add a second one.
class SavedGameRead : public SavedStateTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SavedGameRead, ReadsTheStoredNumber) {
    writeSaved(std::string("<key>score</key>") + GetParam().element);
    EXPECT_EQ(NativeInterface::GetCoin(), GetParam().coins) << GetParam().element;
}

// Fractions are cut off; negatives, NaN, a written infinity and anything that is no number give 0;
// values from 2^64 up give the largest amount. Note that 1e400, too large for a double, counts as
// a huge amount and not as infinity. 18446744073709549568 is 2^64 - 2048, the last double below
// the limit, and must come through unchanged. The names become parts of test names, so they must
// be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, SavedGameRead,
    ::testing::Values(
        ReadCase{"real", "<real>500.0000000000000000</real>", 500},
        ReadCase{"string", "<string>500.0000000000000000</string>", 500},
        ReadCase{"integer", "<integer>500</integer>", 500},
        ReadCase{"fraction", "<real>1500.9</real>", 1500},
        ReadCase{"emptyString", "<string></string>", 0}, ReadCase{"emptyReal", "<real/>", 0},
        ReadCase{"notANumber", "<string>lots</string>", 0},
        ReadCase{"negative", "<real>-25</real>", 0},
        ReadCase{"negativeString", "<string>-25.5</string>", 0},
        ReadCase{"negativeInteger", "<integer>-25</integer>", 0},
        ReadCase{"nan", "<real>nan</real>", 0}, ReadCase{"nanString", "<string>NaN</string>", 0},
        ReadCase{"infinity", "<real>inf</real>", 0},
        ReadCase{"minusInfinity", "<real>-inf</real>", 0},
        ReadCase{"beyondRange", "<real>1e30</real>", kMax},
        ReadCase{"beyondDouble", "<real>1e400</real>", kMax},
        ReadCase{"twoTo64", "<real>18446744073709551616</real>", kMax},
        ReadCase{"largestInteger", "<integer>18446744073709551615</integer>", kMax},
        ReadCase{"justBelowTwoTo64", "<real>18446744073709549568</real>", 18446744073709549568ULL},
        ReadCase{"exactTo2Pow53", "<real>9007199254740992</real>", 9007199254740992ULL},
        ReadCase{"boolean", "<true/>", 0}, ReadCase{"array", "<array/>", 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct SaturationCase {
    const char* name;
    unsigned long long start;
    // True adds the amount, false deducts it.
    bool add;
    unsigned long long amount;
    unsigned long long expected;
};

class SavedGameSaturation : public SavedStateTest,
                            public ::testing::WithParamInterface<SaturationCase> {};

// Coins and jar get the same steps because both must follow the same limits. The restart makes the
// expected value pass through the file, where kMax is stored as a rounded real.
TEST_P(SavedGameSaturation, SaturatesInsteadOfWrapping) {
    const auto& c = GetParam();
    NativeInterface::setCoin(c.start);
    NativeInterface::setJar(c.start);
    if (c.add) {
        NativeInterface::AddCoin(c.amount);
        NativeInterface::AddJar(c.amount);
    } else {
        NativeInterface::DeductCoin(c.amount);
        NativeInterface::DeductJar(c.amount);
    }
    restart();
    EXPECT_EQ(NativeInterface::GetCoin(), c.expected);
    EXPECT_EQ(NativeInterface::GetJar(), c.expected);
}

// With wrapping arithmetic, kMax - 10 plus 1000 would come out as 989 and 10 minus 11 as kMax: a
// rich player made poor, or the reverse.
INSTANTIATE_TEST_SUITE_P(
    Table, SavedGameSaturation,
    ::testing::Values(SaturationCase{"addSmall", 10, true, 5, 15},
                      SaturationCase{"addPastLargest", kMax - 10, true, 1000, kMax},
                      SaturationCase{"addLargestToLargest", kMax, true, kMax, kMax},
                      SaturationCase{"deductExact", 10, false, 10, 0},
                      SaturationCase{"deductMoreThanBalance", 10, false, 11, 0},
                      SaturationCase{"deductFromZero", 0, false, kMax, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// 2^53 + 1 lies halfway between two doubles and rounds to the even one, 2^53, so one coin is lost
// on the way through the file.
TEST_F(SavedGame, AmountsAboveTwoTo53LoseTheirLowestDigits) {
    NativeInterface::setCoin(9007199254740993ULL);  // 2^53 + 1
    restart();
    EXPECT_EQ(NativeInterface::GetCoin(), 9007199254740992ULL);
    NativeInterface::setCoin(kMax);  // rounds to 2^64, which reads as the largest amount
    restart();
    EXPECT_EQ(NativeInterface::GetCoin(), kMax);
}

TEST_F(SavedGame, AmountsUpToTwoTo53AreExact) {
    for (unsigned long long v : {1ULL, 999999999999ULL, 9007199254740991ULL, 9007199254740992ULL}) {
        NativeInterface::setJar(v);
        restart();
        EXPECT_EQ(NativeInterface::GetJar(), v);
    }
}

// Saving rewrites the whole file, so foreign entries must be carried along. Text that is no number
// and the array keep their form, but the integer 7 falls under the rule for numbers and becomes a
// string with sixteen decimals.
TEST_F(SavedGame, EntriesTheGameDoesNotKnowAreKept) {
    writeSaved(
        "<key>note</key><string>hello</string><key>list</key><array><integer>1</integer>"
        "</array><key>n</key><integer>7</integer>");
    NativeInterface::AddCoin(1);
    engine::PlistDict d = savedOnDisk();
    EXPECT_EQ(d.at("note"), PlistValue("hello"));
    EXPECT_NE(d.at("list").array(), nullptr);
    EXPECT_EQ(d.at("n"), PlistValue("7.0000000000000000"));
}

TEST_F(SavedGame, ADamagedFileIsNotReadAsZeroAndOverwritten) {
    firstStart();
    NativeInterface::setCoin(900);
    checkpoint();  // the version with 900 is the backup now
    NativeInterface::setCoin(1000);
    // Cutting at 200 characters ends the file inside the dictionary, so it no longer parses. The
    // 1000 was only in this file, which is why 900 is the balance expected below.
    testsupport::writeText(savedPath(), savedText().substr(0, 200));  // a truncated file
    // The capture has to exist before the restart, since the damage is reported while the file is
    // being loaded.
    engine::LogCapture capture;
    restart();
    EXPECT_EQ(NativeInterface::GetCoin(), 900u);
    EXPECT_EQ(NativeInterface::getBeePrice(30), 268435456000u);
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.contains("savedgamedata.plist is damaged"));
    EXPECT_TRUE(testsupport::exists(savedPath() + ".damaged"));
    // A change after the recovery must build on the restored 900 and reach the file again, hence
    // 901 after the next restart.
    NativeInterface::AddCoin(1);
    restart();
    EXPECT_EQ(NativeInterface::GetCoin(), 901u);
    EXPECT_EQ(NativeInterface::getBeePrice(1), 500u);
}

TEST_F(SavedGame, ARuntimeOnAnotherFolderSeesThatFoldersCoins) {
    NativeInterface::setCoin(5);
    testsupport::TempFolder other;
    {
        // The runtime must be held in a named variable: the calls below work on the other folder
        // only while it lives, and the end of the block brings this test's folder back.
        auto there = testsupport::runtimeOn(other.path(), engine::Checkpoints::Mode::Manual);
        EXPECT_EQ(NativeInterface::GetCoin(), 0u);
        NativeInterface::setCoin(6);
    }
    EXPECT_EQ(NativeInterface::GetCoin(), 5u) << "this runtime's folder, untouched by the other";
    {
        auto there = testsupport::runtimeOn(other.path(), engine::Checkpoints::Mode::Manual);
        EXPECT_EQ(NativeInterface::GetCoin(), 6u) << "read from the other folder's file";
    }
}

TEST_F(SavedGame, ChangesWriteTheFileOnceEach) {
    firstStart();
    // firstStart() has already written many times, so the counters are cleared to count only what
    // follows.
    engine::resetStorageStats();
    for (int i = 0; i < 100; ++i) NativeInterface::GetCoin();
    EXPECT_EQ(engine::storageStats().writeCalls, 0u);
    NativeInterface::AddCoin(1);
    EXPECT_EQ(engine::storageStats().writeCalls, 1u);
}

// A lap's honey is three changes made as one: the file must end exactly as three separate
// rewrites leave it, after a single write.
TEST_F(SavedGame, ABatchOfChangesWritesOnceTheFileTheSeparateChangesWould) {
    // The separate changes run in a folder of their own to give the expected bytes. Both runs must
    // keep the same order, because the entry changed last, jarTarget, is the one left as a real.
    testsupport::TempFolder other;
    {
        auto there = testsupport::runtimeOn(other.path(), engine::Checkpoints::Mode::Manual);
        firstStart();
        NativeInterface::AddJar(5);
        NativeInterface::AddCoin(25);
        NativeInterface::addJarTargetForLevel(5);
    }
    const std::string separately = testsupport::readText(other.file("savedgamedata.plist"));

    firstStart();
    engine::resetStorageStats();
    {
        NativeInterface::SaveBatch batch;
        NativeInterface::AddJar(5);
        {
            // Batches nest: the end of the inner one must not write, only the end of the outermost
            // does.
            NativeInterface::SaveBatch inner;
            NativeInterface::AddCoin(25);
        }
        // Reads inside a batch see the changes already made, though nothing is in the file yet.
        EXPECT_EQ(NativeInterface::GetCoin(), 25u);
        NativeInterface::addJarTargetForLevel(5);
        EXPECT_EQ(engine::storageStats().writeCalls, 0u);
    }
    EXPECT_EQ(engine::storageStats().writeCalls, 1u);
    EXPECT_EQ(savedText(), separately);

    {
        // A batch that changed nothing must not write at its end, so the count stays at 1.
        NativeInterface::SaveBatch nothing;
        NativeInterface::GetJar();
    }
    EXPECT_EQ(engine::storageStats().writeCalls, 1u);

    // The key-value store's flushes wait for the end of the batch too, and come last.
    {
        NativeInterface::SaveBatch batch;
        NativeInterface::setBeePercentage(1, 40);
        NativeInterface::updateLevel();
        NativeInterface::setCoin(7);
        EXPECT_EQ(engine::storageStats().writeCalls, 1u);
    }
    // One write for the saved game and one for the key-value store, whose two changes share it: 1
    // + 2 = 3.
    EXPECT_EQ(engine::storageStats().writeCalls, 3u);
    restart();
    EXPECT_EQ(NativeInterface::getBeePercentage(1), 40);
    EXPECT_EQ(NativeInterface::getCurLevel(), 2);
    EXPECT_EQ(NativeInterface::GetCoin(), 7u);
}

}  // namespace
