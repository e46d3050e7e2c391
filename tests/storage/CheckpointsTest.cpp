// Checkpoints in the game's own mode: a worker syncs what the saving thread replaced, never
// more than once a second, and the saving thread never syncs.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "engine/storage/FileSystem.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/SavedPlistFile.h"
#include "support/SimulatedDisk.h"

namespace {

using engine::Checkpoints;
using testsupport::SimulatedDisk;

const std::string kRoot = "/melvane-checkpoints";

class CheckpointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto disk = std::make_unique<SimulatedDisk>(kRoot);
        disk_ = disk.get();
        disk_->afterOperation = [this](const char* op, const std::string&) {
            if (std::string_view(op) == "fsync") syncThreads_.insert(std::this_thread::get_id());
        };
        engine::setFileSystem(std::move(disk));
        files().checkpoints().setMode(Checkpoints::Mode::Worker);
        files().setWritablePath(kRoot + "/data");
    }
    void TearDown() override {
        files().checkpoints().finish();
        engine::setFileSystem(nullptr);
    }
    static engine::FileUtils& files() { return engine::FileUtils::instance(); }
    std::string file(const std::string& name) const { return kRoot + "/data/" + name; }

    SimulatedDisk* disk_ = nullptr;
    std::set<std::thread::id> syncThreads_;  // written under the disk's lock
};

TEST_F(CheckpointsTest, AWorkerSyncsAtMostOnceASecondAndTheSavingThreadNever) {
    using Clock = std::chrono::steady_clock;
    const uint64_t takenBefore = files().checkpoints().taken();
    const auto start = Clock::now();
    std::string last;
    for (int i = 0; i < 300; ++i) {
        last = "<plist version=\"1.0\"><dict><key>n</key><integer>" + std::to_string(i) +
               "</integer></dict></plist>\n";
        ASSERT_TRUE(files().writeFileAtomic(file("saved.plist"), last, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    files().checkpoints().finish();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t taken = files().checkpoints().taken() - takenBefore;

    EXPECT_GE(taken, 1u);
    // One at the first change, one a second after each, and the last one at the end.
    EXPECT_LE(static_cast<double>(taken), seconds + 2.0);
    EXPECT_EQ(syncThreads_.count(std::this_thread::get_id()), 0u) << "the saving thread synced";
    const SimulatedDisk::Image image = disk_->current();
    EXPECT_EQ(image.files.at(file("saved.plist.bak")), last);
    // What the last checkpoint synced survives a power cut whatever else is lost.
    std::mt19937 random(1);
    for (auto data : {testsupport::UnsyncedData::Nothing, testsupport::UnsyncedData::Zeros}) {
        EXPECT_EQ(disk_->powerCut(data, 0.0, random).files.at(file("saved.plist.bak")), last);
    }
}

TEST_F(CheckpointsTest, TheBackupIsAFileOfItsOwn) {
    ASSERT_TRUE(files().writeFileAtomic(file("a.plist"), "one", true));
    files().checkpoints().finish();
    struct stat live, backup;
    ASSERT_EQ(engine::fileSystem().lstat(file("a.plist"), &live), 0);
    ASSERT_EQ(engine::fileSystem().lstat(file("a.plist.bak"), &backup), 0);
    EXPECT_NE(live.st_ino, backup.st_ino);
    EXPECT_EQ(disk_->current().files.at(file("a.plist.bak")), "one");
}

}  // namespace
