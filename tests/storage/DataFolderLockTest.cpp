#include "engine/storage/DataFolderLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/storage/Storage.h"
#include "support/TempFolder.h"

namespace {

using engine::DataFolderLock;
using Outcome = DataFolderLock::Outcome;
using testsupport::TempFolder;

std::unique_ptr<DataFolderLock> take(const TempFolder& folder, Outcome& outcome) {
    std::string why;
    auto lock = DataFolderLock::acquire(engine::Storage::current(), folder.path(), outcome, why);
    return lock;
}

TEST(DataFolderLock, OneHolderAtATimeUntilItEnds) {
    TempFolder folder;
    Outcome first, second;
    auto lock = take(folder, first);
    ASSERT_EQ(first, Outcome::Held);
    ASSERT_NE(lock, nullptr);
    // flock belongs to the open file, so a second open in this process stands for a second copy.
    EXPECT_EQ(take(folder, second), nullptr);
    EXPECT_EQ(second, Outcome::HeldByOther);
    lock.reset();
    EXPECT_NE(take(folder, second), nullptr);
    EXPECT_EQ(second, Outcome::Held);
}

// A link at the lock's name would turn the lock off (each copy locking what it points at, or
// nothing); a fifo would make a start wait. Either is replaced by a lock file of ours, which is
// the player's alone whatever the umask, and what a link pointed at is never touched.
TEST(DataFolderLock, WhatIsPlantedAtTheNameIsReplacedByAFileOfOurs) {
    TempFolder elsewhere;
    const std::string victim = elsewhere.file("victim");
    testsupport::writeText(victim, "kept");
    const mode_t umask = ::umask(0);
    for (const char* planted :
         {"link", "fifo", "old lock file, open to all", "another user's lock file"}) {
        SCOPED_TRACE(planted);
        TempFolder folder;
        const std::string name = folder.file(DataFolderLock::kFileName);
        if (std::string_view(planted) == "link") {
            ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0);
        } else if (std::string_view(planted) == "fifo") {
            ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
        } else {
            testsupport::writeText(name, "");
            ASSERT_EQ(::chmod(name.c_str(), 0666), 0);
            // Only where this test may give a file away (as root); elsewhere the case is skipped.
            if (std::string_view(planted) == "another user's lock file" &&
                ::chown(name.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
                continue;
            }
        }
        Outcome outcome, second;
        auto lock = take(folder, outcome);
        ASSERT_EQ(outcome, Outcome::Held);
        struct stat st;
        ASSERT_EQ(::lstat(name.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(take(folder, second), nullptr) << "the lock is not on what the name holds";
        EXPECT_EQ(second, Outcome::HeldByOther);
    }
    ::umask(umask);
    EXPECT_EQ(testsupport::readText(victim), "kept");
}

}  // namespace
