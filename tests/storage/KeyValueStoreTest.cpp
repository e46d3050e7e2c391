#include "engine/storage/KeyValueStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "engine/core/Log.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/PropertyList.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

namespace {

using engine::KeyValueStore;
using engine::PlistValue;
using testsupport::exists;
using testsupport::readText;
using testsupport::writeText;

class KeyValueStoreTest : public testsupport::StorageTest {
protected:
    KeyValueStore& store() { return KeyValueStore::instance(); }
    // Built from the folder and not asked of the store, so comparing it with store().filePath() is
    // a real check.
    std::string filePath() const { return folder_.file("keyvalues.plist"); }
    // Parses the file text directly and bypasses the store, so changes that are still pending do
    // not show: call flush() first. If parsing fails, the test is marked failed with the parser's
    // message and the caller gets an empty dictionary.
    engine::PlistDict onDisk() {
        std::string error;
        auto dict = engine::parsePlist(readText(filePath()), &error);
        EXPECT_TRUE(dict.has_value()) << error;
        return dict.value_or(engine::PlistDict{});
    }
};

TEST_F(KeyValueStoreTest, AbsentKeysGiveTheDefaults) {
    EXPECT_FALSE(store().getBool("x"));
    EXPECT_EQ(store().getInt("x"), 0);
    EXPECT_EQ(store().getFloat("x"), 0.f);
    EXPECT_EQ(store().getDouble("x"), 0.0);
    EXPECT_EQ(store().getString("x"), "");
    // A caller's own default replaces the zero value of the type.
    EXPECT_TRUE(store().getBool("x", true));
    EXPECT_EQ(store().getInt("x", 7), 7);
    EXPECT_EQ(store().getString("x", "d"), "d");
    // Asked after all the getters: reading a missing key with a default must not create it.
    EXPECT_FALSE(store().has("x"));
    EXPECT_EQ(store().filePath(), filePath());
}

TEST_F(KeyValueStoreTest, EachValueKeepsItsElementTypeInTheFile) {
    store().setBool("isHint", true);
    store().setBool("moveHint", false);
    store().setInt("lastBee", 12);
    store().setInt("negative", -5);
    store().setFloat("layerSpeed", 1.5f);
    store().setDouble("ScaleRatio", 0.1);
    store().setString("imageMove_0_0_name", "bee_3");
    store().flush();

    engine::PlistDict d = onDisk();
    // The expected values are typed, so a bool written as an integer, or a whole number written as
    // a real, would not match. 1.5f is exact in binary and can therefore be compared with the
    // double 1.5.
    EXPECT_EQ(d.at("isHint"), PlistValue(true));
    EXPECT_EQ(d.at("moveHint"), PlistValue(false));
    EXPECT_EQ(d.at("lastBee"), PlistValue(12));
    EXPECT_EQ(d.at("negative"), PlistValue(-5));
    EXPECT_EQ(d.at("layerSpeed"), PlistValue(1.5));
    EXPECT_EQ(d.at("ScaleRatio"), PlistValue(0.1));
    EXPECT_EQ(d.at("imageMove_0_0_name"), PlistValue("bee_3"));
    // The text must be the short form. Printing 0.1 with 17 significant digits would give
    // 0.10000000000000001, which reads back equally well but fails here.
    EXPECT_NE(readText(filePath()).find("<real>0.1</real>"), std::string::npos);

    restart();
    EXPECT_TRUE(store().getBool("isHint"));
    EXPECT_EQ(store().getInt("lastBee"), 12);
    EXPECT_EQ(store().getInt("negative"), -5);
    EXPECT_EQ(store().getFloat("layerSpeed"), 1.5f);
    EXPECT_EQ(store().getDouble("ScaleRatio"), 0.1);
    EXPECT_EQ(store().getString("imageMove_0_0_name"), "bee_3");
}

TEST_F(KeyValueStoreTest, FloatsReadBackExactly) {
    // Values that lose something in careless text conversion: two with no finite binary form, one
    // near the top of the float range, the smallest subnormal and negative zero.
    const float values[] = {0.1f, 1.0f / 3.0f, 3.4e38f, 1e-45f, -0.0f};
    for (float v : values) {
        store().setFloat("f", v);
        store().flush();
        restart();
        EXPECT_EQ(store().getFloat("f"), v);
        // -0.0f == 0.0f is true, so the comparison above cannot notice a lost sign.
        EXPECT_EQ(std::signbit(store().getFloat("f")), std::signbit(v));
    }
}

// One stored element and what each getter must make of it. The test passes false, -1, -1 and "def"
// as defaults, so those results in a row stand for a value that has no sensible conversion.
struct CrossCase {
    const char* xml;  // the value element stored under "k"
    bool asBool;
    int asInt;
    double asDouble;
    const char* asString;
};

class KeyValueCrossType : public testsupport::StorageTest,
                          public ::testing::WithParamInterface<CrossCase> {};

TEST_P(KeyValueCrossType, ConvertsSensibly) {
    const auto& c = GetParam();
    // The file is written by hand and then loaded, so the conversions start from a parsed element
    // and not from something a setter left in memory.
    writeText(folder_.file("keyvalues.plist"),
              std::string("<plist version=\"1.0\"><dict><key>k</key>") + c.xml + "</dict></plist>");
    auto& store = KeyValueStore::instance();
    store.reload();
    EXPECT_EQ(store.getBool("k", false), c.asBool) << c.xml;
    EXPECT_EQ(store.getInt("k", -1), c.asInt) << c.xml;
    // NaN is unequal to itself, so EXPECT_EQ would fail even on the right answer.
    if (std::isnan(c.asDouble)) {
        EXPECT_TRUE(std::isnan(store.getDouble("k", -1)));
    } else {
        EXPECT_EQ(store.getDouble("k", -1), c.asDouble) << c.xml;
        // The float getter must agree with the double narrowed to float: 99999999999 becomes
        // 99999997952, the nearest float.
        EXPECT_EQ(store.getFloat("k", -1), static_cast<float>(c.asDouble)) << c.xml;
    }
    EXPECT_EQ(store.getString("k", "def"), c.asString) << c.xml;
}

// Integers outside the int range clamp: 99999999999 gives 2147483647. Reals drop their fraction
// toward zero, so -2.75 gives -2. A string is read as a number where it can be, which makes "0.5"
// true as a bool but 0 as an int, while "true" works as a bool and gives the default as a number.
// An array gives the default everywhere. The lowest int is spelled -2147483647 - 1 because
// 2147483648 does not fit an int literal.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyValueCrossType,
    ::testing::Values(CrossCase{"<integer>5</integer>", true, 5, 5.0, "5"},
                      CrossCase{"<integer>0</integer>", false, 0, 0.0, "0"},
                      CrossCase{"<integer>-3</integer>", true, -3, -3.0, "-3"},
                      CrossCase{"<integer>99999999999</integer>", true, 2147483647, 99999999999.0,
                                "99999999999"},
                      CrossCase{"<integer>-99999999999</integer>", true, -2147483647 - 1,
                                -99999999999.0, "-99999999999"},
                      CrossCase{"<real>2.75</real>", true, 2, 2.75, "2.75"},
                      CrossCase{"<real>-2.75</real>", true, -2, -2.75, "-2.75"},
                      CrossCase{"<real>1e300</real>", true, 2147483647, 1e300, "1e+300"},
                      CrossCase{"<real>nan</real>", false, -1, std::nan(""), "nan"},
                      CrossCase{"<true/>", true, 1, 1.0, "true"},
                      CrossCase{"<false/>", false, 0, 0.0, "false"},
                      CrossCase{"<string>42</string>", true, 42, 42.0, "42"},
                      CrossCase{"<string>0.5</string>", true, 0, 0.5, "0.5"},
                      CrossCase{"<string>true</string>", true, -1, -1.0, "true"},
                      CrossCase{"<string>hello</string>", false, -1, -1.0, "hello"},
                      CrossCase{"<array/>", false, -1, -1.0, "def"}));

TEST_F(KeyValueStoreTest, FlushWithNothingChangedWritesNothing) {
    store().setInt("a", 1);
    // The counters are cleared while a = 1 is still pending, so the first flush counts as write 1.
    // The next two flushes have nothing new and leave the count at 1; changing a to 2 raises it to
    // 2.
    engine::resetStorageStats();
    store().flush();
    EXPECT_EQ(engine::storageStats().writeCalls, 1u);
    store().flush();
    store().setInt("a", 1);  // same value: not a change
    store().flush();
    EXPECT_EQ(engine::storageStats().writeCalls, 1u);
    store().setInt("a", 2);
    store().flush();
    EXPECT_EQ(engine::storageStats().writeCalls, 2u);
}

TEST_F(KeyValueStoreTest, SettersThatChangeNothingDoNotMarkDirty) {
    store().setBool("b", true);
    store().setInt("i", 3);
    store().setFloat("f", 0.25f);
    // NaN is the trap here: a setter that compares old and new with == would see a change on each
    // call and the loop below would write once per frame.
    store().setDouble("nan", std::nan(""));
    store().setString("s", "x");
    store().flush();
    engine::resetStorageStats();
    // Imitates game code that sets the same values and flushes in each frame. Removing a key that
    // does not exist must not count as a change either.
    for (int frame = 0; frame < 100; ++frame) {
        store().setBool("b", true);
        store().setInt("i", 3);
        store().setFloat("f", 0.25f);
        store().setDouble("nan", std::nan(""));
        store().setString("s", "x");
        store().remove("never-there");
        store().flush();
    }
    EXPECT_EQ(engine::storageStats().writeCalls, 0u);
    // Key i holds the integer 3. Comparing by number alone would skip this set and leave an
    // integer element in the file where a real was asked for.
    store().setDouble("i", 3.0);  // same number, other element type: a change
    store().flush();
    EXPECT_EQ(engine::storageStats().writeCalls, 1u);
    EXPECT_EQ(onDisk().at("i"), PlistValue(3.0));
}

TEST_F(KeyValueStoreTest, RemoveAndHas) {
    store().setInt("a", 1);
    EXPECT_TRUE(store().has("a"));
    store().remove("a");
    EXPECT_FALSE(store().has("a"));
    store().flush();
    // has() already answered from memory; after the restart it shows that the file does not hold
    // the key either.
    restart();
    EXPECT_FALSE(store().has("a"));
}

TEST_F(KeyValueStoreTest, ReloadDropsUnflushedChanges) {
    store().setInt("kept", 1);
    store().flush();
    // Set but not flushed, so it exists in memory alone and reload() has nothing on disk to bring
    // it back from.
    store().setInt("lost", 2);
    store().reload();
    EXPECT_EQ(store().getInt("kept"), 1);
    EXPECT_FALSE(store().has("lost"));
}

TEST_F(KeyValueStoreTest, ARuntimeOnAnotherFolderSeesThatFoldersValues) {
    store().setInt("where", 1);
    store().flush();
    testsupport::TempFolder other;
    {
        auto there = testsupport::runtimeOn(other.path(), engine::Checkpoints::Mode::Manual);
        EXPECT_FALSE(store().has("where"));
        store().setInt("where", 2);
        store().flush();
    }
    EXPECT_EQ(store().getInt("where"), 1) << "this runtime's folder, untouched by the other";
    {
        auto there = testsupport::runtimeOn(other.path(), engine::Checkpoints::Mode::Manual);
        EXPECT_EQ(store().getInt("where"), 2) << "read from the other folder's file";
    }
}

TEST_F(KeyValueStoreTest, AFailedSaveNeverLeavesTheBackupAsTheLiveFile) {
    store().setInt("a", 1);
    store().flush();
    store().setInt("a", 2);
    store().flush();
    checkpoint();  // live 2, and a copy of it as the backup

    {
        // The next save fails half-way through its temporary file.
        testsupport::FileSizeLimit limit(16);
        // Sixteen bytes do not even hold the XML declaration, so this save cannot complete. The
        // limit object lives for this block alone.
        store().setInt("a", 3);
        store().flush();
    }

    struct stat live, backup;
    ASSERT_EQ(::stat(filePath().c_str(), &live), 0);
    ASSERT_EQ(::stat((filePath() + ".bak").c_str(), &backup), 0);
    // Different inodes mean two separate files. If the backup were still a hard link to the live
    // file, overwriting the live one in place would destroy both.
    EXPECT_NE(live.st_ino, backup.st_ino);
    EXPECT_EQ(testsupport::takeTemporaries(folder_.path()), 0);
    // Damage to the live file in place leaves the backup whole.
    writeText(filePath(), "garbage");
    KeyValueStore::instance().reload();
    // Neither 3, whose save failed and whose pending value reload() dropped, nor the garbage: 2
    // comes from the backup.
    EXPECT_EQ(store().getInt("a"), 2);
}

TEST_F(KeyValueStoreTest, AnEarlierDamagedCopyIsNeverOverwritten) {
    writeText(filePath(), "first damage");
    // The getter after each reload makes sure the damaged file has been loaded and set aside
    // before the next text is written to the same name.
    store().reload();
    (void)store().getInt("a");
    writeText(filePath(), "second damage");
    store().reload();
    (void)store().getInt("a");
    EXPECT_EQ(readText(filePath() + ".damaged"), "first damage");
    EXPECT_EQ(readText(filePath() + ".damaged-2"), "second damage");
}

// The size 200LL << 30 is 214748364800 bytes; the LL keeps the shift from overflowing an int. The
// size has to be checked before the content is read, and the file is then set aside and recovered
// from like other damage.
TEST_F(KeyValueStoreTest, AnAbsurdlyLargeFileIsDamageAndIsNotReadIntoMemory) {
    store().setInt("a", 1);
    store().flush();
    checkpoint();
    store().setInt("a", 2);
    store().flush();
    // 200 GB that take no room on the disk: reading them would end the process.
    ASSERT_EQ(::truncate(filePath().c_str(), 200LL << 30), 0);
    engine::LogCapture capture;
    store().reload();
    EXPECT_EQ(store().getInt("a"), 1);
    EXPECT_TRUE(capture.contains("too large"));
    EXPECT_TRUE(exists(filePath() + ".damaged"));
}

// Something at the file's name that cannot be read is not damage: what it holds may be the
// player's progress. It stays as it is, the game reads the backup, and saves leave it alone.
struct UnreadableCase {
    const char* name;
    // Creates the obstacle at the given path, where nothing may exist yet. A plain function
    // pointer is enough because the lambdas in the table capture nothing.
    void (*plant)(const std::string& path);
};

class UnreadableFile : public KeyValueStoreTest,
                       public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFile, IsLeftAloneAndNeverSavedOver) {
    store().setInt("a", 1);
    store().flush();
    const std::string backup = readText(filePath());
    // Renaming serves two ends: the good file becomes the backup, and the live name is free for
    // the obstacle, since mkfifo and symlink fail on a name that is taken.
    std::filesystem::rename(filePath(), filePath() + ".bak");
    GetParam().plant(filePath());
    struct stat before;
    // lstat looks at a link itself. stat would follow it and fail on the dangling one.
    ASSERT_EQ(::lstat(filePath().c_str(), &before), 0);

    engine::LogCapture capture;
    store().reload();
    EXPECT_EQ(store().getInt("a"), 1);
    EXPECT_TRUE(capture.contains("cannot be read")) << capture.lines().front();
    store().setInt("a", 2);
    store().flush();
    store().setInt("a", 3);
    store().flush();
    // Both flushes are refused, but the second adds no line, so a game that saves often does not
    // flood its log.
    EXPECT_EQ(capture.lines().size(), 2u) << "the load, then one line for the refused saves";

    struct stat after;
    ASSERT_EQ(::lstat(filePath().c_str(), &after), 0);
    // The same inode as before shows that no save renamed a new file over the obstacle.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(readText(filePath() + ".bak"), backup);
    EXPECT_FALSE(exists(filePath() + ".damaged"));
    EXPECT_EQ(testsupport::takeTemporaries(folder_.path()), 0);
}

// Opening the fifo for reading in the ordinary way would wait for a writer and hang the test. The
// last case leads to a perfectly good plist, the backup, and still has to count as unreadable
// because the name itself is a link.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableFile,
    ::testing::Values(
        UnreadableCase{"folder",
                       [](const std::string& p) { std::filesystem::create_directory(p); }},
        UnreadableCase{"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }},
        UnreadableCase{
            "danglingLink",
            [](const std::string& p) { ::symlink("/nonexistent/keyvalues", p.c_str()); }},
        UnreadableCase{"linkToAPlist",
                       [](const std::string& p) { ::symlink((p + ".bak").c_str(), p.c_str()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyValueStoreTest, ABackupThatIsALinkIsNotReadThroughNorWrittenThrough) {
    testsupport::TempFolder elsewhere;
    const std::string victim = elsewhere.file("victim.plist");
    writeText(victim,
              "<plist version=\"1.0\"><dict><key>a</key><integer>9</integer></dict></plist>");
    ASSERT_EQ(::symlink(victim.c_str(), (filePath() + ".bak").c_str()), 0);
    writeText(filePath(), "garbage");
    store().reload();
    EXPECT_EQ(store().getInt("a"), 0);  // not recovered from somebody else's file
    // Two saves and a checkpoint give the store a good file to back up. The new backup must
    // replace the link at that name; writing through it would change the victim.
    store().setInt("a", 1);
    store().flush();
    store().setInt("a", 2);
    store().flush();
    checkpoint();
    EXPECT_FALSE(std::filesystem::is_symlink(filePath() + ".bak"));
    EXPECT_EQ(readText(victim),
              "<plist version=\"1.0\"><dict><key>a</key><integer>9</integer></dict></plist>");
}

}  // namespace
