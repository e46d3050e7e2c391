// Python's plistlib, a reader and writer we did not write, agrees with ours on every type.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/storage/KeyValueStore.h"
#include "engine/storage/PropertyList.h"
#include "support/Python.h"

namespace {

using engine::PlistArray;
using engine::PlistDict;
using engine::PlistValue;

// Needs a Python interpreter on the machine; without one these tests are reported as skipped, not
// failed.
class PlistlibPeer : public testsupport::StorageTest {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so the base set-up below is not reached and the test body
        // does not run.
        if (!testsupport::havePython()) GTEST_SKIP() << "no " << testsupport::kPython;
        StorageTest::SetUp();
    }
};

// The dictionary is written by our code and compared inside Python. The entries pick out the risky
// spots: characters that need escaping, a non-ASCII letter, and an unsigned integer too large for
// a signed 64-bit one. The script also checks types, because in Python True == 1 and 1.0 == 1, so
// equal dictionaries could still hide a bool written as an integer.
TEST_F(PlistlibPeer, ReadsOurFileWithEveryType) {
    PlistDict dict{{"s", PlistValue("a <b> & é")},
                   {"i", PlistValue(-42)},
                   {"u", PlistValue(std::numeric_limits<uint64_t>::max())},
                   {"r", PlistValue(0.1)},
                   {"big", PlistValue(1e300)},
                   {"t", PlistValue(true)},
                   {"f", PlistValue(false)},
                   {"a", PlistValue(PlistArray{PlistValue(1), PlistValue("x")})},
                   {"d", PlistValue(PlistDict{{"k", PlistValue(2.5)}})},
                   {"e", PlistValue(PlistDict{})}};
    // Fatal, since the script would have no file to open.
    ASSERT_TRUE(engine::writePlistFile(folder_.file("ours.plist"), dict));
    auto result = testsupport::runPython(folder_, R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    d = plistlib.load(f)
expected = {'s': 'a <b> & \u00e9', 'i': -42, 'u': 18446744073709551615, 'r': 0.1, 'big': 1e300,
            't': True, 'f': False, 'a': [1, 'x'], 'd': {'k': 2.5}, 'e': {}}
assert d == expected, d
assert type(d['r']) is float and type(d['i']) is int and type(d['t']) is bool
print('ok')
)",
                                         "'" + folder_.file("ours.plist") + "'");
    // A failed Python assert ends the script with a non-zero code, and its message arrives in the
    // output.
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// The opposite direction: plistlib writes, readPlistFile reads. It includes both ends of the
// integer range and 5e-324, the smallest positive double, which turns into 0 if a reader flushes
// subnormals.
TEST_F(PlistlibPeer, WeReadWhatPlistlibWrites) {
    auto result = testsupport::runPython(folder_, R"(
import plistlib, sys
d = {'real': 1500.9, 'tiny': 5e-324, 'int': 123, 'neg': -9223372036854775808,
     'top': 18446744073709551615, 'str': 'x & <y>', 'yes': True, 'no': False,
     'list': [1.5, 'two', [3]], 'nested': {'a': {'b': 'c'}}, 'nan': float('nan'),
     'inf': float('inf')}
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(d, f)
)",
                                         "'" + folder_.file("theirs.plist") + "'");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::string error;
    auto d = engine::readPlistFile(folder_.file("theirs.plist"), &error);
    ASSERT_TRUE(d.has_value()) << error;
    EXPECT_EQ(d->at("real"), PlistValue(1500.9));
    EXPECT_EQ(d->at("tiny"), PlistValue(5e-324));
    EXPECT_EQ(d->at("int"), PlistValue(123));
    // -9223372036854775808 has no positive counterpart in int64_t, so a reader that parses the
    // digits first and negates afterwards must not do so in signed arithmetic.
    EXPECT_EQ(d->at("neg"), PlistValue(std::numeric_limits<int64_t>::min()));
    EXPECT_EQ(d->at("top"), PlistValue(std::numeric_limits<uint64_t>::max()));
    EXPECT_EQ(d->at("str"), PlistValue("x & <y>"));
    EXPECT_EQ(d->at("yes"), PlistValue(true));
    EXPECT_EQ(d->at("no"), PlistValue(false));
    EXPECT_EQ(d->at("list"), PlistValue(PlistArray{PlistValue(1.5), PlistValue("two"),
                                                   PlistValue(PlistArray{PlistValue(3)})}));
    EXPECT_EQ(d->at("nested"),
              PlistValue(PlistDict{{"a", PlistValue(PlistDict{{"b", PlistValue("c")}})}}));
    // NaN equals nothing, itself included, so it is tested by kind and not with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(*d->at("nan").real()));
    EXPECT_TRUE(std::isinf(*d->at("inf").real()));
}

// A full circle through one file: the store saves, Python checks the types, changes lastBee from 7
// to 9, adds a key and saves, and the store reads the result. The flush has to come before the
// script, which sees the disk alone.
TEST_F(PlistlibPeer, ReadsTheKeyValueStoreWithItsTypes) {
    auto& store = engine::KeyValueStore::instance();
    store.setInt("lastBee", 7);
    store.setBool("isHint", true);
    store.setFloat("layerSpeed", 1.5f);
    store.setDouble("ScaleRatio", 0.75);
    store.setString("imageMove_0_0_name", "bee_7");
    store.flush();
    auto result = testsupport::runPython(folder_, R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    d = plistlib.load(f)
assert d == {'lastBee': 7, 'isHint': True, 'layerSpeed': 1.5, 'ScaleRatio': 0.75,
             'imageMove_0_0_name': 'bee_7'}, d
assert type(d['lastBee']) is int and type(d['layerSpeed']) is float
d['lastBee'] = 9
d['hintScreenCounter'] = 3
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(d, f)
)",
                                         "'" + store.filePath() + "'");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Without the reload the store would still answer 7 from memory. The keys Python did not touch
    // must survive its rewrite as well.
    store.reload();
    EXPECT_EQ(store.getInt("lastBee"), 9);
    EXPECT_EQ(store.getInt("hintScreenCounter"), 3);
    EXPECT_TRUE(store.getBool("isHint"));
    EXPECT_EQ(store.getFloat("layerSpeed"), 1.5f);
}

}  // namespace
