// The options of the one lock-file implementation: the data folder's lock answers at once and
// sets a folder at its name aside; the cache's unpack lock waits on a live holder and leaves a
// folder alone.
#include "engine/storage/LockFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/storage/Storage.h"
#include "support/TempFolder.h"

namespace {

using engine::LockFile;
using Outcome = LockFile::Outcome;
using testsupport::TempFolder;

int take(const std::string& path, const LockFile::Options& options, Outcome& outcome) {
    std::string why;
    return LockFile::take(engine::Storage::current(), path, options, outcome, why);
}

bool isFolder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(LockFile, AFolderAtTheNameIsSetAsideOnlyWhenAsked) {
    for (const bool setAside : {false, true}) {
        SCOPED_TRACE(setAside ? "set aside" : "left alone");
        TempFolder folder;
        const std::string name = folder.file("x.lock");
        ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
        testsupport::writeText(name + "/inside", "kept");
        LockFile::Options options;
        options.setAsideFolder = setAside;
        Outcome outcome;
        const int fd = take(name, options, outcome);
        if (setAside) {
            EXPECT_EQ(outcome, Outcome::Held);
            EXPECT_GE(fd, 0);
            EXPECT_EQ(testsupport::readText(name + ".aside/inside"), "kept");
            EXPECT_FALSE(isFolder(name));
        } else {
            EXPECT_EQ(outcome, Outcome::Unavailable);
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(testsupport::readText(name + "/inside"), "kept");
        }
        if (fd >= 0) ::close(fd);
    }
}

// flock belongs to the open file, so another open in this process stands for another copy.
TEST(LockFile, AHeldLockIsAnsweredAtOnceOrWaitedForUntilItsHolderLetsGo) {
    TempFolder folder;
    const std::string name = folder.file("x.lock");
    Outcome outcome;
    int holder = take(name, {}, outcome);
    ASSERT_EQ(outcome, Outcome::Held);
    ASSERT_GE(holder, 0);

    EXPECT_EQ(take(name, {}, outcome), -1);
    EXPECT_EQ(outcome, Outcome::HeldByOther);

    // The holder lets go only once the waiter has said it waits: the wait is on the live
    // holder, with no time bound of its own.
    int waits = 0;
    LockFile::Options options;
    options.wait = true;
    options.onWait = [&] {
        ++waits;
        ::close(holder);
        holder = -1;
    };
    const int fd = take(name, options, outcome);
    EXPECT_EQ(outcome, Outcome::Held);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(holder, -1);
    // It holds the file at the name, not one beside it.
    struct stat atName, held;
    ASSERT_EQ(::lstat(name.c_str(), &atName), 0);
    ASSERT_EQ(::fstat(fd, &held), 0);
    EXPECT_EQ(atName.st_ino, held.st_ino);
    ::close(fd);
}

}  // namespace
