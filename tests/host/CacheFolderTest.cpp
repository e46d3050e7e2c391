// Where the unpacked content goes when no --cache-dir is given, and what becomes of the cache
// found in the data folder beside the saves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/core/Log.h"
#include "host/desktop/CacheFolder.h"
#include "host/desktop/ResourceArchive.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::exists;
using testsupport::readText;
using testsupport::writeText;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(CacheFolderTest, TheUsersCacheFolderWhenItsPathIsAbsoluteElseTheDataFolder) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/x/cache", "/home/bee", "/x/cache/melvane"},
        {"/x/cache//", "/home/bee", "/x/cache/melvane"},
        {"relative/cache", "/home/bee", "/home/bee/.cache/melvane"},
        {"", "/home/bee/", "/home/bee/.cache/melvane"},
        {nullptr, "/home/bee", "/home/bee/.cache/melvane"},
        {nullptr, "relative-home", "/data/melvane/cache"},
        {nullptr, nullptr, "/data/melvane/cache"},
    };
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(desktop::defaultCacheFolder("/data/melvane/cache"), c.expected)
            << "XDG_CACHE_HOME=" << (c.xdg ? c.xdg : "(unset)")
            << " HOME=" << (c.home ? c.home : "(unset)");
    }
}

class OldCacheTest : public ::testing::Test {
public:
    void SetUp() override {
        data = folder.file("data/");
        fs::create_directories(data);
        writeText(data + "savedgamedata.plist", "the saves");
        target = folder.file("home/.cache/melvane");
    }

    /// A cache in the data folder, beside the saves.
    void oldCache() {
        fs::create_directories(data + "cache");
        writeText(data + "cache/" + desktop::kCacheStampName, "stamp");
        writeText(data + "cache/bg.png", "picture");
    }

    testsupport::TempFolder folder;
    std::string data, target;
};

TEST_F(OldCacheTest, AStampedCacheMovesWholeIntoANewFolderAndTheSavesStay) {
    oldCache();
    desktop::moveOldCache(data, target);
    EXPECT_EQ(readText(target + "/bg.png"), "picture");
    EXPECT_TRUE(exists(target + "/" + desktop::kCacheStampName));
    EXPECT_FALSE(exists(data + "cache"));
    EXPECT_EQ(readText(data + "savedgamedata.plist"), "the saves");
    // The folders made on the way are the game's: 0700.
    struct stat st;
    ASSERT_EQ(::stat(folder.file("home/.cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Each leaves the old folder and everything in it as it was.
TEST_F(OldCacheTest, AnythingElseIsLeftAlone) {
    struct Case {
        const char* what;
        void (*make)(OldCacheTest&);
    } cases[] = {
        {"the new folder exists already",
         [](OldCacheTest& t) {
             t.oldCache();
             fs::create_directories(t.target);
         }},
        {"a folder of the player's without our stamp",
         [](OldCacheTest& t) {
             fs::create_directories(t.data + "cache");
             writeText(t.data + "cache/bg.png", "picture");
         }},
        {"a link named cache",
         [](OldCacheTest& t) {
             fs::create_directories(t.folder.file("elsewhere"));
             writeText(t.folder.file("elsewhere/") + desktop::kCacheStampName, "stamp");
             writeText(t.folder.file("elsewhere/bg.png"), "picture");
             fs::create_directory_symlink(t.folder.file("elsewhere"), t.data + "cache");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder.file("home"));
        fs::remove_all(folder.file("elsewhere"));
        fs::remove_all(data + "cache");
        c.make(*this);
        desktop::moveOldCache(data, target);
        EXPECT_EQ(readText(data + "cache/bg.png"), "picture");
        EXPECT_FALSE(exists(target + "/bg.png"));
        EXPECT_EQ(readText(data + "savedgamedata.plist"), "the saves");
    }
}

// A start makes the user's cache folder, 0700; a home where it cannot be made (here below a
// file, which stops root too) gives the data folder's cache, not a game that cannot start.
TEST_F(OldCacheTest, AStartMakesTheCacheFolderOrFallsBackToTheDataFolder) {
    ScopedEnv xdg("XDG_CACHE_HOME", nullptr);
    {
        ScopedEnv home("HOME", folder.file("home").c_str());
        EXPECT_EQ(desktop::prepareCacheFolder(data), target);
        struct stat st;
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    writeText(folder.file("not-a-folder"), "a file");
    ScopedEnv home("HOME", folder.file("not-a-folder").c_str());
    oldCache();
    EXPECT_EQ(desktop::prepareCacheFolder(data), data + "cache");
    EXPECT_EQ(readText(data + "cache/bg.png"), "picture");
}

// The default cache is the game's own: the player's is tightened to 0700; another user's gives
// way to the data folder's cache (one line), and when that is another user's too, no cache.
TEST_F(OldCacheTest, TheDefaultCacheIsTightenedOrGivesWayWhenItIsNotThePlayers) {
    ScopedEnv xdg("XDG_CACHE_HOME", nullptr);
    ScopedEnv home("HOME", folder.file("home").c_str());
    fs::create_directories(target);
    fs::permissions(target, fs::perms::all);
    EXPECT_EQ(desktop::prepareCacheFolder(data), target);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    engine::LogCapture log;
    std::string error;
    EXPECT_EQ(desktop::prepareCacheFolder(data, &error), data + "cache");
    EXPECT_TRUE(log.contains("belongs to another user")) << error;
    fs::create_directories(data + "cache");
    ASSERT_EQ(::chown((data + "cache").c_str(), 65534, 65534), 0);
    EXPECT_EQ(desktop::prepareCacheFolder(data, &error), "");
    EXPECT_NE(error.find(data + "cache belongs to another user"), std::string::npos) << error;
}

TEST_F(OldCacheTest, TheDataFoldersCacheAsTheCacheItselfStaysWhereItIs) {
    oldCache();
    desktop::moveOldCache(data, data + "cache");
    desktop::moveOldCache(data, data + "cache/");
    EXPECT_EQ(readText(data + "cache/bg.png"), "picture");
}

}  // namespace
