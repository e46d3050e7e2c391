// Every way a checkpoint or a save can fail on the simulated disk: what the log says, what is
// tried again, and what survives a power cut afterwards (what the player keeps).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/Storage.h"
#include "support/SimulatedDisk.h"

namespace {

using engine::Checkpoints;
using testsupport::DiskView;
using testsupport::SimulatedDisk;
using testsupport::UnsyncedData;

const std::string kRoot = "/melvane-failures";
const std::string kDir = kRoot + "/data/";

size_t linesWith(const engine::LogCapture& log, std::string_view needle) {
    size_t n = 0;
    for (const auto& line : log.lines()) n += line.find(needle) != std::string::npos;
    return n;
}

class FailureBranches : public ::testing::Test {
protected:
    FailureBranches() : runtime_(options()) {
        disk_->failWith = [this](auto... a) { return fail(a...); };
    }
    // Before the storage's last checkpoint: a test's own failWith may capture its locals.
    ~FailureBranches() override { disk_->failWith = nullptr; }
    engine::Storage::Options options() {
        auto disk = std::make_unique<SimulatedDisk>(kRoot);
        disk_ = disk.get();
        engine::Storage::Options o;
        o.fileSystem = std::move(disk);
        o.mode = Checkpoints::Mode::Manual;
        o.writablePath = kDir;
        return o;
    }
    int fail(const char* op, const std::string& path) {
        if (!failing_ || op != failOp_) return 0;
        if (path.find(failPath_) == std::string::npos) return 0;
        return failErrno_;
    }
    void failOn(std::string op, std::string path, int error) {
        failOp_ = std::move(op);
        failPath_ = std::move(path);
        failErrno_ = error;
        failing_ = true;
    }
    bool save(const std::string& name, const std::string& content, bool backup) {
        return storage_.saved().writeFileAtomic(kDir + name, content, backup);
    }
    void checkpoint() { storage_.checkpoints().runNow(); }
    // What a restart finds when the power goes now and nothing unsynced survives.
    std::map<std::string, std::string> afterPowerCut() {
        std::mt19937 random(1);
        return disk_->powerCut(UnsyncedData::Nothing, 0.0, random).files;
    }

    SimulatedDisk* disk_ = nullptr;
    engine::Runtime runtime_;
    engine::Storage& storage_ = runtime_.storage();
    bool failing_ = false;
    std::string failOp_, failPath_;
    int failErrno_ = 0;
};

struct SyncCase {
    const char* name;
    const char* op;    // the disk call that fails
    const char* path;  // part of the path it fails on
    int error;
    bool backup;        // the file is saved with a backup
    const char* first;  // what the log says at the first failure
};

// A checkpoint that fails is taken again at the next one, written anew (not merely synced
// again), said once at the first failure and once at the second, and once when it works; the
// last content is on the medium in the end.
TEST_F(FailureBranches, AFailedCheckpointIsRetriedWrittenAnewAndLoggedOnceEachWay) {
    const SyncCase cases[] = {
        {"fileSyncEio", "fsync", "plain.plist", EIO, false, "cannot sync "},
        {"folderSyncEio", "fsync-folder", "/data", EIO, true, "cannot sync "},
        {"backupSyncEio", "fsync", "saved.plist.bak.tmp-", EIO, true, "(fsync: Input/output"},
        {"backupCreateNoSpace", "create", "saved.plist.bak.tmp-", ENOSPC, true,
         "(create: No space left"},
        {"backupWriteQuota", "write", "saved.plist.bak.tmp-", EDQUOT, true,
         "(write: Disk quota exceeded"},
    };
    int round = 0;
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.backup ? "saved.plist" : "plain.plist";
        // Of another size each round: the last round's spare cannot be written over.
        ++round;
        const std::string content = "round " + std::string(static_cast<size_t>(round), '+');
        engine::LogCapture log;
        failOn(c.op, c.path, c.error);
        ASSERT_TRUE(save(name, content, c.backup));
        checkpoint();
        EXPECT_EQ(linesWith(log, "trying again at the next checkpoint"), 1u);
        EXPECT_EQ(linesWith(log, c.first), 1u);
        // Still failing: said once more, then no more.
        checkpoint();
        checkpoint();
        EXPECT_EQ(linesWith(log, "still cannot sync"), 1u);
        failing_ = false;
        checkpoint();
        EXPECT_EQ(linesWith(log, "synced to the disk again"), 1u);
        EXPECT_FALSE(storage_.checkpoints().runNow()) << "nothing is left to retry";
        const auto image = afterPowerCut();
        const std::string kept = kDir + (c.backup ? name + ".bak" : name);
        ASSERT_TRUE(image.count(kept));
        EXPECT_EQ(image.at(kept), content);
    }
}

// A save that fails keeps the old file and says so once; the disk's room comes back first from
// what the storage itself holds: the replaced files not yet removed and the checkpoint spares.
TEST_F(FailureBranches, AFullDiskSaveKeepsTheOldFileOrTakesBackOurOwnRoom) {
    struct Case {
        const char* name;
        const char* op;
        int error;
        const char* log;
    } const cases[] = {
        {"noSpaceOnCreate", "create", ENOSPC, "(create: No space left on device)"},
        {"noInodes", "create", ENOSPC, "(create: No space left on device)"},
        {"quotaOnWrite", "write", EDQUOT, "(write: Disk quota exceeded)"},
        {"readOnly", "create", EROFS, "(create: Read-only file system)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(save("saved.plist", "old", true));
        checkpoint();
        engine::LogCapture log;
        failOn(c.op, "saved.plist.tmp-", c.error);
        EXPECT_FALSE(save("saved.plist", "new", true));
        EXPECT_FALSE(save("saved.plist", "newer", true));
        EXPECT_EQ(linesWith(log, c.log), 1u);
        EXPECT_EQ(disk_->current().files.at(kDir + "saved.plist"), "old");
        failing_ = false;
        EXPECT_TRUE(save("saved.plist", "newest", true));
        EXPECT_EQ(linesWith(log, "is saved again"), 1u);
        checkpoint();
    }

    // The two checkpoints above left a spare (the replaced backup): on a disk with room for one
    // more file only once it is gone, the save takes its place.
    std::vector<std::string> names, spares;
    storage_.fileSystem().listFolder(kDir, names);
    for (const auto& name : names)
        if (engine::isExclusiveFileName(name)) spares.push_back(kDir + name);
    ASSERT_EQ(spares.size(), 1u);
    disk_->failWith = [&](const char* op, const std::string&) -> int {
        const bool full = disk_->contentInside(spares[0]).has_value();
        return std::string_view(op) == "create" && full ? ENOSPC : 0;
    };
    EXPECT_TRUE(save("saved.plist", "after the spare gave way", true));
    EXPECT_EQ(disk_->current().files.at(kDir + "saved.plist"), "after the spare gave way");
    checkpoint();  // without a spare, a new backup file
    EXPECT_EQ(afterPowerCut().at(kDir + "saved.plist.bak"), "after the spare gave way");
}

// A disk with room for two files: the worker is in the middle of removing the replaced one when
// a save finds the disk full. The save waits for that removal rather than failing beside it.
class SlowRemovals final : public DiskView {
public:
    explicit SlowRemovals(SimulatedDisk& disk) : DiskView(disk) {}
    std::atomic<bool> removing{false};
    int unlink(const std::string& p) override {
        if (engine::isExclusiveFileName(p)) {
            removing = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return DiskView::unlink(p);
    }
};

TEST(FullDiskWhileRemoving, TheSaveWaitsForTheWorkersRemoval) {
    SimulatedDisk disk(kRoot);
    std::atomic<int> files{0};
    std::atomic<bool> full{false};
    disk.afterOperation = [&](const char* op, const std::string&) {
        if (std::string_view(op) == "create") ++files;
        if (std::string_view(op) == "unlink") --files;
    };
    disk.failWith = [&](const char* op, const std::string&) {
        return std::string_view(op) == "create" && full && files >= 2 ? ENOSPC : 0;
    };
    auto slow = std::make_unique<SlowRemovals>(disk);
    SlowRemovals& removals = *slow;
    engine::Storage::Options options;
    options.fileSystem = std::move(slow);
    options.writablePath = kDir;
    engine::Runtime runtime(std::move(options));
    engine::Storage& storage = runtime.storage();
    ASSERT_TRUE(storage.saved().writeFileAtomic(kDir + "a.plist", "one"));
    ASSERT_TRUE(storage.saved().writeFileAtomic(kDir + "a.plist", "two"));  // "one" replaced
    storage.checkpoints().soon();
    while (!removals.removing) std::this_thread::yield();
    full = true;
    EXPECT_TRUE(storage.saved().writeFileAtomic(kDir + "a.plist", "three"));
    storage.checkpoints().finish();
    EXPECT_EQ(disk.current().files.at(kDir + "a.plist"), "three");
}

// Removing the replaced files can fail too (a disk that turned read-only): they are tried again
// at each checkpoint, said once, and once when they go.
TEST_F(FailureBranches, ReplacedFilesThatCannotBeRemovedAreTriedAgain) {
    storage_.checkpoints().setMode(Checkpoints::Mode::Worker);
    engine::LogCapture log;
    failOn("unlink", "saved.plist.tmp-", EROFS);
    for (const char* content : {"one", "two", "three"})
        ASSERT_TRUE(save("saved.plist", content, false));
    storage_.checkpoints().finish();  // the worker's last checkpoint removes what it can
    EXPECT_EQ(linesWith(log, "cannot remove"), 1u);
    failing_ = false;
    ASSERT_TRUE(save("saved.plist", "four", false));
    storage_.checkpoints().finish();
    EXPECT_EQ(linesWith(log, "replaced files are removed again"), 1u);
    std::vector<std::string> names;
    storage_.fileSystem().listFolder(kDir, names);
    EXPECT_EQ(names, std::vector<std::string>{"saved.plist"});
}

}  // namespace
