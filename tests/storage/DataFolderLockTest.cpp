#include "engine/storage/DataFolderLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "engine/core/Runtime.h"
#include "engine/storage/SavedFiles.h"
#include "engine/storage/Storage.h"
#include "support/SimulatedDisk.h"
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

// Two copies of the game on one simulated disk, while the disk or somebody at the keyboard works
// against the lock. Each row: what is there before the first copy starts, what happens while it
// plays, what the first and the second start get, and whether the first copy keeps the folder
// at its next checkpoint (or stops saving). A start that does not hold the folder never sweeps:
// a temporary of the running copy's shape is planted before the second start in every row.
struct Faults {
    std::map<std::string, int> errors;  // "op path" -> errno
    int operator()(const char* op, const std::string& path) const {
        auto it = errors.find(std::string(op) + " " + path);
        return it == errors.end() ? 0 : it->second;
    }
};

struct LockRow {
    const char* name;
    bool folderLocks;  // false: flock on a folder fails (EINVAL), as on some network mounts
    std::function<void(testsupport::SimulatedDisk&, Faults&)> before;
    Outcome first;
    std::function<void(testsupport::SimulatedDisk&, Faults&)> during;
    Outcome second;
    bool firstKeeps;
    std::function<std::string(testsupport::SimulatedDisk&)> check;
    /// The one hole left: where folders cannot be locked, a second start in the moment between
    /// the lock file's removal and the first copy's next checkpoint holds the folder, and sweeps.
    bool secondSweeps = false;
};

const std::string kRoot = "/simulated-lock";
const std::string kData = kRoot + "/data/";
const std::string kLock = kData + DataFolderLock::kFileName;

void nothing(testsupport::SimulatedDisk&, Faults&) {}
std::string fine(testsupport::SimulatedDisk&) {
    return "";
}
void removeLock(testsupport::SimulatedDisk& disk, Faults&) {
    disk.unlink(kLock);
}
// `cp -al` of the folder: the lock file gets a second name in the copy.
void linkLockFromACopy(testsupport::SimulatedDisk& disk, Faults&) {
    disk.mkdir(kRoot + "/copy", 0700);
    disk.link(kLock, kRoot + "/copy/melvane.lock");
}
void makeLockFile(testsupport::SimulatedDisk& disk) {
    disk.close(disk.open(kLock, O_RDWR | O_CREAT | O_EXCL, 0600));
}
ino_t inodeAt(testsupport::SimulatedDisk& disk, const std::string& path) {
    struct stat st;
    return disk.lstat(path, &st) == 0 ? st.st_ino : 0;
}

TEST(DataFolderLock, EveryStateOfTheLockKeepsOneCopyOnTheFolder) {
    const std::vector<LockRow> rows = {
        {"the lock file removed while the game runs", true, nothing, Outcome::Held, removeLock,
         Outcome::HeldByOther, true,
         [](testsupport::SimulatedDisk& disk) {
             return inodeAt(disk, kLock) != 0 ? "" : "the name was not taken again";
         }},
        {"the lock file removed, and folders cannot be locked", false, nothing, Outcome::Held,
         removeLock, Outcome::Held, false, fine, true},
        {"a hard link to the held lock file, and folders cannot be locked", false, nothing,
         Outcome::Held, linkLockFromACopy, Outcome::HeldByOther, true,
         [](testsupport::SimulatedDisk& disk) {
             return inodeAt(disk, kLock) == inodeAt(disk, kRoot + "/copy/melvane.lock")
                        ? ""
                        : "the held lock file was replaced";
         }},
        {"a hard link to a lock file nobody holds", false,
         [](testsupport::SimulatedDisk& disk, Faults& faults) {
             makeLockFile(disk);
             linkLockFromACopy(disk, faults);
         },
         Outcome::Held, nothing, Outcome::HeldByOther, true,
         [](testsupport::SimulatedDisk& disk) {
             struct stat st;
             disk.lstat(kLock, &st);
             if (st.st_nlink != 1) return "the lock is on a file with another name";
             return inodeAt(disk, kRoot + "/copy/melvane.lock") != 0 ? "" : "the copy's name went";
         }},
        {"a folder at the lock's name", true,
         [](testsupport::SimulatedDisk& disk, Faults&) {
             disk.mkdir(kLock, 0700);
             disk.close(disk.open(kLock + "/notes.txt", O_RDWR | O_CREAT, 0600));
         },
         Outcome::Held, nothing, Outcome::HeldByOther, true,
         [](testsupport::SimulatedDisk& disk) {
             if (inodeAt(disk, kLock + ".aside/notes.txt") == 0) return "the folder was not kept";
             struct stat st;
             return disk.lstat(kLock, &st) == 0 && S_ISREG(st.st_mode) ? "" : "no lock file";
         }},
        {"no locks at all (ENOLCK)", true,
         [](testsupport::SimulatedDisk&, Faults& faults) {
             faults.errors["flock " + kLock] = ENOLCK;
             faults.errors["flock " + kRoot + "/data"] = ENOLCK;
         },
         Outcome::Unguarded, nothing, Outcome::Unguarded, true, fine},
        {"no room for the lock file (ENOSPC), until room comes back", true,
         [](testsupport::SimulatedDisk&, Faults& faults) {
             faults.errors["create " + kLock] = ENOSPC;
         },
         Outcome::Held, [](testsupport::SimulatedDisk&, Faults& faults) { faults.errors.clear(); },
         Outcome::HeldByOther, true,
         [](testsupport::SimulatedDisk& disk) {
             return inodeAt(disk, kLock) != 0 ? "" : "the name was not made once there was room";
         }},
        {"no room for the lock file, and folders cannot be locked", false,
         [](testsupport::SimulatedDisk&, Faults& faults) {
             faults.errors["create " + kLock] = ENOSPC;
         },
         Outcome::Unguarded, nothing, Outcome::Unguarded, true, fine},
    };
    for (const LockRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto owned = std::make_unique<testsupport::SimulatedDisk>(kRoot);
        testsupport::SimulatedDisk& disk = *owned;
        Faults faults;
        disk.failWith = [&faults, &row](const char* op, const std::string& path) {
            if (!row.folderLocks && std::string_view(op) == "flock" && path == kRoot + "/data") {
                return EINVAL;
            }
            return faults(op, path);
        };
        engine::Storage::Options options;
        options.writablePath = kData;
        options.fileSystem = std::move(owned);
        options.mode = engine::Checkpoints::Mode::Manual;
        engine::Runtime firstRuntime(std::move(options));
        engine::Storage& first = firstRuntime.storage();
        row.before(disk, faults);
        std::string why;
        ASSERT_EQ(first.claimDataFolder(why), row.first) << why;
        ASSERT_TRUE(first.saved().writeFileAtomic(kData + "saved.plist", "first", true));
        row.during(disk, faults);
        const std::string planted = kData + "saved.plist.tmp-inuse1";
        disk.close(disk.open(planted, O_RDWR | O_CREAT | O_EXCL, 0600));
        {
            engine::Storage::Options view;
            view.writablePath = kData;
            view.fileSystem = std::make_unique<testsupport::DiskView>(disk);
            view.mode = engine::Checkpoints::Mode::Manual;
            engine::Runtime secondRuntime(std::move(view));
            engine::Storage& second = secondRuntime.storage();
            EXPECT_EQ(second.claimDataFolder(why), row.second) << why;
            if (row.second == Outcome::Unguarded) {
                EXPECT_NE(why.find("could not be kept out"), std::string::npos) << why;
            }
            EXPECT_EQ(inodeAt(disk, planted) == 0, row.secondSweeps)
                << "the second start swept a running copy's save";
            // The checkpoint of the first copy, while the second one is still there.
            ASSERT_TRUE(first.saved().writeFileAtomic(kData + "saved.plist", "first again", true));
            first.checkpoints().runNow();
            EXPECT_EQ(first.keepsDataFolder(), row.firstKeeps);
            EXPECT_EQ(first.saved().writeFileAtomic(kData + "saved.plist", "third", true),
                      row.firstKeeps)
                << "a copy that lost the folder saves nothing more";
        }
        EXPECT_EQ(row.check(disk), "");
    }
}

}  // namespace
