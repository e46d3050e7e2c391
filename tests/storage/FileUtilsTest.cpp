#include "engine/storage/FileUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>

#include "engine/core/Log.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

namespace {

using engine::FileUtils;
using testsupport::TempFolder;

// Keeps the shared instance's search paths from leaking between tests. Only that list is saved
// here; a test that changes the writable path or the package root puts it back itself.
class FileUtilsTest : public testsupport::StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        saved_ = FileUtils::instance().searchPaths();
    }
    // Undoes SetUp in reverse, so the base class is torn down last.
    void TearDown() override {
        FileUtils::instance().setSearchPaths(saved_);
        StorageTest::TearDown();
    }
    std::vector<std::string> saved_;
};

TEST_F(FileUtilsTest, WritablePathAlwaysEndsWithSeparatorAndIsCreated) {
    TempFolder root;
    const std::string dir = root.path() + "a/b/c";
    {
        auto runtime = testsupport::runtimeOn(dir);
        EXPECT_EQ(FileUtils::instance().writablePath(), dir + "/");
        EXPECT_TRUE(std::filesystem::is_directory(dir));
    }
    EXPECT_EQ(FileUtils::instance().writablePath(), folder_.path()) << "the fixture's runtime";
}

// Sets or clears one environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied into a string because the pointer from getenv may no longer be valid after setenv
        // or unsetenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // A variable that was unset is unset again, not left as an empty string; the optional keeps
    // the two apart.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the callers pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DefaultWritablePath, IsAlwaysAbsolute) {
    // The fallback when neither variable is there. The lambda's scope puts both back before the
    // cases below run.
    const std::string accountHome = [] {
        ScopedEnv xdg("XDG_DATA_HOME", nullptr), home("HOME", nullptr);
        return engine::defaultWritablePath();
    }();
    // This account has a home in the user database (or none at all): never a relative path.
    EXPECT_TRUE(accountHome.empty() || accountHome.front() == '/') << accountHome;
    // An absolute XDG_DATA_HOME wins. A relative, empty or unset one gives way to HOME, whose
    // trailing slash is not doubled, and if HOME is relative or unset too, the account's own home
    // is used.
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/data/xdg", "/home/bee", "/data/xdg/melvane/"},
        {"relative/xdg", "/home/bee", "/home/bee/.local/share/melvane/"},
        {"", "/home/bee/", "/home/bee/.local/share/melvane/"},
        {nullptr, "/home/bee", "/home/bee/.local/share/melvane/"},
        {"relative", "relative", accountHome},
        {nullptr, nullptr, accountHome},
    };
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg), home("HOME", c.home);
        EXPECT_EQ(engine::defaultWritablePath(), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " / " << (c.home ? c.home : "(unset)");
    }
}

TEST_F(FileUtilsTest, FullPathFollowsSearchPathOrder) {
    TempFolder first, second;
    testsupport::writeText(second.file("both.png"), "2");
    testsupport::writeText(first.file("both.png"), "1");
    testsupport::writeText(second.file("only2.png"), "2");
    auto& files = FileUtils::instance();
    // The second folder is passed without its trailing separator to show that one is added.
    files.setSearchPaths({first.path(), second.path().substr(0, second.path().size() - 1)});
    EXPECT_EQ(files.searchPaths()[1], second.path());  // separator added
    EXPECT_EQ(files.fullPathForFilename("both.png"), first.file("both.png"));
    EXPECT_EQ(files.fullPathForFilename("only2.png"), second.file("only2.png"));
    EXPECT_EQ(files.fullPathForFilename("missing.png"), "");
    // Putting a folder that is already listed at the front changes which "both.png" wins, from "1"
    // to "2".
    files.addSearchPath(second.path(), /*front=*/true);
    EXPECT_EQ(files.fullPathForFilename("both.png"), second.file("both.png"));
    // An absolute path skips the search: it comes back as it is when the file exists, and as an
    // empty string when it does not.
    EXPECT_EQ(files.fullPathForFilename(first.file("both.png")), first.file("both.png"));
    EXPECT_EQ(files.fullPathForFilename(first.file("nope.png")), "");
    EXPECT_TRUE(files.isFileExist("only2.png"));
    EXPECT_FALSE(files.isFileExist("missing.png"));
    EXPECT_EQ(files.readFile("both.png").value_or("?"), "2");
    EXPECT_FALSE(files.readFile("missing.png").has_value());
}

TEST_F(FileUtilsTest, PackageRootIsTheLastPlaceLookedIn) {
    TempFolder cache, package;
    testsupport::writeText(cache.file("both.png"), "cache");
    testsupport::writeText(package.file("both.png"), "package");
    testsupport::writeText(package.file("splash.png"), "package");
    auto& files = FileUtils::instance();
    // "both.png" is in both folders and must come from the cache; "splash.png" is only in the
    // package and shows the fallback at work.
    files.setSearchPaths({cache.path()});
    files.setPackageRoot(package.path().substr(0, package.path().size() - 1));
    EXPECT_EQ(files.packageRoot(), package.path());  // separator added
    EXPECT_EQ(files.fullPathForFilename("both.png"), cache.file("both.png"));
    EXPECT_EQ(files.fullPathForFilename("splash.png"), package.file("splash.png"));
    EXPECT_EQ(files.fullPathForFilename("missing.png"), "");
    // An empty root turns the fallback off rather than standing for some folder, and leaves none
    // set for later tests.
    files.setPackageRoot("");
    EXPECT_EQ(files.fullPathForFilename("splash.png"), "");
}

TEST_F(FileUtilsTest, WriteFileAtomicReplacesContentAndCounts) {
    auto& files = FileUtils::instance();
    const std::string path = folder_.file("a.txt");
    // The counters are shared by the whole process, so they start from zero here. The two saves
    // then add 5 and 7 bytes, 12 in all.
    engine::resetStorageStats();
    ASSERT_TRUE(files.writeFileAtomic(path, "first"));
    ASSERT_TRUE(files.writeFileAtomic(path, "second!"));
    EXPECT_EQ(testsupport::readText(path), "second!");
    EXPECT_EQ(testsupport::takeTemporaries(folder_.path()), 0);
    EXPECT_EQ(engine::storageStats().writeCalls, 2u);
    EXPECT_EQ(engine::storageStats().bytesWritten, 12u);
    engine::resetStorageStats();
    EXPECT_EQ(engine::storageStats().writeCalls, 0u);
}

TEST_F(FileUtilsTest, WriteFileAtomicCreatesMissingFolder) {
    const std::string path = folder_.file("new/deeper/a.txt");
    EXPECT_TRUE(FileUtils::instance().writeFileAtomic(path, "x"));
    EXPECT_EQ(testsupport::readText(path), "x");
}

TEST_F(FileUtilsTest, FailedWriteLogsOneLineAndKeepsOldFile) {
    const std::string path = folder_.file("a.txt");
    ASSERT_TRUE(FileUtils::instance().writeFileAtomic(path, "old content"));

    engine::LogCapture capture;
    bool ok;
    {
        // The write of the temporary file fails half-way.
        testsupport::FileSizeLimit limit(4);
        // The new content has 25 bytes against a limit of 4. The limit ends with this block,
        // before the checks run.
        ok = FileUtils::instance().writeFileAtomic(path, "a much longer new content");
    }

    EXPECT_FALSE(ok);
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.contains("cannot save"));
    EXPECT_EQ(testsupport::readText(path), "old content");
    // The half-written temporary file must be gone as well, not just kept away from the saved
    // name.
    EXPECT_EQ(testsupport::takeTemporaries(folder_.path()), 0);
}

TEST_F(FileUtilsTest, WriteOverAFolderFailsCleanly) {
    const std::string path = folder_.file("dir");
    // The folder has something in it, so replacing it would lose content; a rename cannot put a
    // plain file over a folder.
    std::filesystem::create_directories(path + "/inside");
    engine::LogCapture capture;
    EXPECT_FALSE(FileUtils::instance().writeFileAtomic(path, "x"));
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(path + "/inside"));
}

TEST_F(FileUtilsTest, SavesNeverWriteThroughALink) {
    TempFolder elsewhere;
    const std::string victim = elsewhere.file("victim.txt");
    testsupport::writeText(victim, "not the game's");
    const std::string path = folder_.file("a.txt");
    // A fixed temporary name beside the file ("a.txt.tmp") and the saved file itself both point
    // at the victim: a save writes through neither.
    ASSERT_EQ(::symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    ASSERT_TRUE(FileUtils::instance().writeFileAtomic(path, "saved"));
    EXPECT_EQ(testsupport::readText(victim), "not the game's");
    struct stat st;
    // lstat looks at the name itself; stat would follow a surviving link and report the victim as
    // a regular file.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));  // the link was replaced, not followed
    EXPECT_EQ(testsupport::readText(path), "saved");
}

TEST_F(FileUtilsTest, ExclusiveFilesGetFreshNamesAndRefuseLinks) {
    std::set<std::string> names;
    // The files stay in the folder, so every new name has to differ from all those before it.
    for (int i = 0; i < 50; ++i) {
        engine::ExclusiveFile file = engine::createExclusiveFile(folder_.path(), "a.txt");
        ASSERT_GE(file.fd, 0);
        ::close(file.fd);
        const std::string name = file.path.substr(folder_.path().size());
        EXPECT_TRUE(engine::isExclusiveFileName(name)) << name;
        EXPECT_TRUE(names.insert(name).second) << "name given twice: " << name;
    }
    EXPECT_EQ(engine::createExclusiveFile(folder_.file("missing"), "a.txt").fd, -1);
    // errno still has to be the one from the failed creation, so no other call belongs between
    // these two checks.
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileUtilsTest, StaleTemporariesAreRemovedAndNothingElse) {
    TempFolder elsewhere;
    const std::string victim = elsewhere.file("victim.txt");
    testsupport::writeText(victim, "kept");
    // A name counts as ours when something stands before ".tmp-" and exactly six lowercase letters
    // or digits follow. The others each miss a part: no dash, capitals, three characters, none, no
    // suffix, nothing in front.
    const std::vector<std::string> ours = {"savedgamedata.plist.tmp-a1b2c3",
                                           "keyvalues.plist.bak.tmp-zzzzzz"};
    const std::vector<std::string> others = {"notes.tmp", "a.tmp-ABCDEF",        "a.tmp-abc",
                                             "a.tmp-",    "savedgamedata.plist", ".tmp-abcdef"};
    for (const auto& name : others) testsupport::writeText(folder_.file(name), "user");
    testsupport::writeText(folder_.file(ours[0]), "half a save");
    // One of the stale names is a link: the link must go while the file it points at stays.
    ASSERT_EQ(::symlink(victim.c_str(), folder_.file(ours[1]).c_str()), 0);
    // The name fits the pattern, but it is a folder, so it is neither removed nor counted in the 2
    // below.
    std::filesystem::create_directory(folder_.file("dir.tmp-abcdef"));

    EXPECT_EQ(engine::removeStaleTemporaries(folder_.path()), 2);
    // is_symlink examines the name itself, so it would notice a leftover link whatever became of
    // its target.
    for (const auto& name : ours) EXPECT_FALSE(std::filesystem::is_symlink(folder_.file(name)));
    for (const auto& name : ours) EXPECT_FALSE(testsupport::exists(folder_.file(name))) << name;
    for (const auto& name : others) EXPECT_TRUE(testsupport::exists(folder_.file(name))) << name;
    EXPECT_TRUE(std::filesystem::is_directory(folder_.file("dir.tmp-abcdef")));
    EXPECT_EQ(testsupport::readText(victim), "kept");
}

// A relative path would depend on the folder the process happens to run in, so the save is refused
// with a log line and no file appears there.
TEST_F(FileUtilsTest, RelativePathsAreNeverSaved) {
    engine::LogCapture capture;
    EXPECT_FALSE(FileUtils::instance().writeFileAtomic("relative.txt", "x"));
    EXPECT_FALSE(testsupport::exists("relative.txt"));
    EXPECT_TRUE(capture.contains("not an absolute file path"));
}

}  // namespace
