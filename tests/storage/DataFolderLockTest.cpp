#include "engine/storage/DataFolderLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TempFolder.h"

namespace {

using engine::DataFolderLock;
using Outcome = DataFolderLock::Outcome;
using testsupport::TempFolder;

TEST(DataFolderLock, OneHolderAtATimeUntilItEnds) {
    TempFolder folder;
    Outcome first, second;
    std::string why;
    auto lock = DataFolderLock::acquire(folder.path(), first, why);
    ASSERT_EQ(first, Outcome::Held) << why;
    ASSERT_NE(lock, nullptr);
    // flock belongs to the open file, so a second open in this process stands for a second copy.
    EXPECT_EQ(DataFolderLock::acquire(folder.path(), second, why), nullptr);
    EXPECT_EQ(second, Outcome::HeldByOther);
    lock.reset();
    EXPECT_NE(DataFolderLock::acquire(folder.path(), second, why), nullptr);
    EXPECT_EQ(second, Outcome::Held);
}

TEST(DataFolderLock, ALinkOrFifoAtTheNameIsRefusedWithoutWaiting) {
    TempFolder folder, elsewhere;
    const std::string name = folder.file(DataFolderLock::kFileName);
    const std::string victim = elsewhere.file("victim");
    testsupport::writeText(victim, "kept");
    ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0);
    Outcome outcome;
    std::string why;
    EXPECT_EQ(DataFolderLock::acquire(folder.path(), outcome, why), nullptr);
    EXPECT_EQ(outcome, Outcome::Unavailable);
    EXPECT_EQ(testsupport::readText(victim), "kept");

    ::unlink(name.c_str());
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    EXPECT_EQ(DataFolderLock::acquire(folder.path(), outcome, why), nullptr);
    EXPECT_EQ(outcome, Outcome::Unavailable);
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
}

}  // namespace
