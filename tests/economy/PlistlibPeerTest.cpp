// Python's plistlib reads the saved-game file and the key-value store the game writes, and the
// game reads a saved-game file that plistlib wrote.
#include <gtest/gtest.h>

#include "EconomyTestSupport.h"
#include "NativeInterface.h"
#include "support/Python.h"

namespace {

class SavedGamePeer : public economytest::SavedStateTest {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, so without Python neither the base SetUp nor the
        // test body runs.
        if (!testsupport::havePython()) GTEST_SKIP() << "no " << testsupport::kPython;
        SavedStateTest::SetUp();
    }
};

TEST_F(SavedGamePeer, PlistlibFindsTheKeysAndNumbers) {
    firstStart();
    NativeInterface::AddCoin(1234567);
    NativeInterface::AddJar(35);
    // The first start leaves 32 entries; this call adds jarTarget, the 33rd that the script
    // counts.
    NativeInterface::addJarTargetForLevel(35);
    // The price grows by the bee's stored percentage: 500 plus 15% is 575, after which the
    // percentage stands at 16. It must stay the last change to the saved-game file, because the
    // script expects this entry as a real and score as text.
    NativeInterface::updateBeePrice(1);
    NativeInterface::updateLevel();
    auto result = testsupport::runPython(
        folder_, R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    saved = plistlib.load(f)
with open(sys.argv[2], 'rb') as f:
    store = plistlib.load(f)
assert len(saved) == 33, sorted(saved)
assert saved['1_bee_price'] == 575.0, saved['1_bee_price']   # the entry set last: a real
assert float(saved['score']) == 1234567.0 and float(saved['jar']) == 35.0
assert float(saved['jarTarget']) == 35.0
assert saved['score'] == '1234567.0000000000000000', saved['score']
assert float(saved['30_bee_price']) == 268435456000.0
assert float(saved['22_bee_price']) == 10488576000.0
assert store['whichLavel'] == 2 and type(store['whichLavel']) is int, store
assert store['beePercentage_1'] == 16 and store['beePercentage_30'] == 15
print('ok')
)",
        "'" + savedPath() + "' '" + engine::KeyValueStore::instance().filePath() + "'");
    // A failed assert ends Python with a non-zero code, and the output shows which one.
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

TEST_F(SavedGamePeer, TheGameReadsAFileThatPlistlibWrote) {
    // Mixes reals, an integer and number texts, since plistlib keeps the Python type of each
    // value.
    auto result = testsupport::runPython(
        folder_, R"(
import plistlib, sys
d = {'score': 1500.9, 'jar': 42, 'jarTarget': '17.0000000000000000', '1_bee_price': 500.0,
     '2_bee_price': '1000', '3_bee_price': -5.0}
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(d, f)
with open(sys.argv[2], 'wb') as f:
    plistlib.dump({'whichLavel': 4, 'beePercentage_1': 20, 'TotaleLife': -1}, f)
)",
        "'" + savedPath() + "' '" + engine::KeyValueStore::instance().filePath() + "'");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Python wrote both files without the game's calls, so the getters are asked after a restart.
    restart();
    EXPECT_EQ(NativeInterface::GetCoin(), 1500u);
    EXPECT_EQ(NativeInterface::GetJar(), 42u);
    EXPECT_EQ(NativeInterface::getJarTargetForLevel(), 17u);
    EXPECT_EQ(NativeInterface::getBeePrice(1), 500u);
    EXPECT_EQ(NativeInterface::getBeePrice(2), 1000u);
    EXPECT_EQ(NativeInterface::getBeePrice(3), 2000u);  // a negative price reads the table
    EXPECT_EQ(NativeInterface::getCurLevel(), 4);
    EXPECT_EQ(NativeInterface::getBeePercentage(1), 20);
    EXPECT_EQ(NativeInterface::GetLife(), -1);
    NativeInterface::updateBeePrice(1);
    // The step uses the percentage 20 from the store file: 500 plus 20% is 600.
    EXPECT_EQ(NativeInterface::getBeePrice(1), 600u);
}

}  // namespace
