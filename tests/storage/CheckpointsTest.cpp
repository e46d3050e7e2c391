// Checkpoints in the game's own mode: a worker syncs what the saving thread replaced, never
// more than once a second, and the saving thread never syncs.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/storage/FileSystem.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/SavedPlistFile.h"
#include "support/SimulatedDisk.h"
#include "support/TempFolder.h"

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
            if (std::string_view(op) == "create") {
                std::lock_guard lock(createMutex_);
                createThreads_.push_back(std::this_thread::get_id());
            }
        };
        runtime_ =
            testsupport::runtimeOn(kRoot + "/data", Checkpoints::Mode::Worker, std::move(disk));
    }
    void TearDown() override {
        files().checkpoints().finish();
        runtime_.reset();
    }
    static engine::FileUtils& files() { return engine::FileUtils::instance(); }
    std::string file(const std::string& name) const { return kRoot + "/data/" + name; }

    SimulatedDisk* disk_ = nullptr;
    std::set<std::thread::id> syncThreads_;  // written under the disk's lock
    std::mutex createMutex_;
    std::vector<std::thread::id> createThreads_;  // files made, by thread
    std::unique_ptr<engine::Runtime> runtime_;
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

// The move to the background: every change made before it survives a power cut once it
// returns, on the worker's thread, and the same worker goes on taking the next ones.
TEST_F(CheckpointsTest, TheBackgroundWaitsForACheckpointAndKeepsTheWorker) {
    std::mt19937 random(1);
    for (const char* content : {"first", "second"}) {
        ASSERT_TRUE(files().writeFileAtomic(file("a.plist"), content, true));
        files().checkpoints().settle();
        EXPECT_EQ(disk_->powerCut(testsupport::UnsyncedData::Nothing, 0.0, random)
                      .files.at(file("a.plist.bak")),
                  content);
    }
    EXPECT_EQ(syncThreads_.count(std::this_thread::get_id()), 0u) << "the saving thread synced";
    EXPECT_EQ(syncThreads_.size(), 1u) << "each background started a worker of its own";
    files().checkpoints().settle();  // nothing pending: returns at once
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

// The temporaries in the data folder (spares and files not yet removed).
std::vector<std::string> temporaries(const std::string& dir) {
    std::vector<std::string> names, found;
    engine::fileSystem().listFolder(dir, names);
    for (const std::string& name : names)
        if (engine::isExclusiveFileName(name)) found.push_back(name);
    return found;
}

ino_t inodeOf(const std::string& path) {
    struct stat st;
    return engine::fileSystem().lstat(path, &st) == 0 ? st.st_ino : 0;
}

// A checkpoint swaps its copy in for the old backup and, once that is on the disk, writes the
// next copy over the old one in place; a spare that is not plainly ours is never written.
TEST_F(CheckpointsTest, TheReplacedBackupIsWrittenOverInPlaceWhenItIsOnlyOurs) {
    files().checkpoints().setMode(Checkpoints::Mode::Manual);
    const std::string dir = kRoot + "/data";
    auto checkpoint = [&](const std::string& content) {
        ASSERT_TRUE(files().writeFileAtomic(file("a.plist"), content, true));
        ASSERT_TRUE(files().checkpoints().runNow());
        EXPECT_EQ(disk_->current().files.at(file("a.plist.bak")), content);
    };
    checkpoint("first");
    const ino_t first = inodeOf(file("a.plist.bak"));
    checkpoint("secnd");  // a new file; the first backup is now the spare
    EXPECT_EQ(temporaries(dir).size(), 1u);
    checkpoint("third");
    EXPECT_EQ(inodeOf(file("a.plist.bak")), first) << "the spare was not written over";
    checkpoint("a longer fourth");  // another size: a new file, and the spare is removed
    EXPECT_NE(inodeOf(file("a.plist.bak")), first);

    // The spare's name now belongs to somebody else's file of the same size.
    const std::vector<std::string> spare = temporaries(dir);
    ASSERT_EQ(spare.size(), 1u);
    ASSERT_EQ(engine::fileSystem().mkdir(kRoot + "/other", 0755), 0);
    const std::string foreign = kRoot + "/other/theirs.plist";
    const int fd = engine::fileSystem().open(foreign, O_WRONLY | O_CREAT, 0644);
    ASSERT_TRUE(engine::writeAll(engine::fileSystem(), fd, "not the game's"));
    engine::fileSystem().close(fd);
    ASSERT_EQ(engine::fileSystem().unlink(dir + "/" + spare[0]), 0);
    ASSERT_EQ(engine::fileSystem().link(foreign, dir + "/" + spare[0]), 0);
    checkpoint("the fifth one!");
    EXPECT_EQ(disk_->current().files.at(foreign), "not the game's");

    files().checkpoints().finish();
    EXPECT_TRUE(temporaries(dir).empty());
    EXPECT_EQ(disk_->current().files.at(file("a.plist")), "the fifth one!");
}

// Where names cannot be swapped, saves and checkpoints rename as before.
TEST_F(CheckpointsTest, AFileSystemThatCannotSwapNamesGetsRenames) {
    disk_->canExchange = false;
    files().checkpoints().setMode(Checkpoints::Mode::Manual);
    for (const char* content : {"one", "two", "six"}) {
        ASSERT_TRUE(files().writeFileAtomic(file("a.plist"), content, true));
        ASSERT_TRUE(files().writeFileAtomic(file("b.plist"), content));
        ASSERT_TRUE(files().checkpoints().runNow());
    }
    files().checkpoints().finish();
    const SimulatedDisk::Image image = disk_->current();
    EXPECT_EQ(image.files.at(file("a.plist")), "six");
    EXPECT_EQ(image.files.at(file("a.plist.bak")), "six");
    EXPECT_EQ(image.files.at(file("b.plist")), "six");
    EXPECT_EQ(image.files.size(), 3u) << "a temporary was left";
}

// Saves write into files the worker made ahead of them, each a file nothing had before, and
// put each in place before they return; what is still ready at the end is removed. A ready
// file that went missing (the sweep of another copy, say) costs the save nothing.
TEST_F(CheckpointsTest, SavesWriteIntoFilesTheWorkerMadeAhead) {
    auto content = [](int i) { return "version " + std::to_string(i); };
    auto madeByThisThread = [this] {
        std::lock_guard lock(createMutex_);
        return std::count(createThreads_.begin(), createThreads_.end(), std::this_thread::get_id());
    };
    auto temporaries = [this] {
        std::vector<std::string> found;
        for (const auto& [path, bytes] : disk_->current().files) {
            if (engine::isExclusiveFileName(path.substr(path.rfind('/') + 1)))
                found.push_back(path);
        }
        return found;
    };
    ASSERT_TRUE(files().writeFileAtomic(file("a.plist"), content(0), true));
    // The first save makes its own file and asks for more: the worker makes them (a generous
    // bound that only turns a hang into a failure).
    for (int tries = 0; tries < 30000 && temporaries().size() < 4; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(temporaries().size(), 4u);
    const auto before = madeByThisThread();
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(files().writeFileAtomic(file("a.plist"), content(i), true));
        EXPECT_EQ(disk_->current().files.at(file("a.plist")), content(i));
    }
    EXPECT_EQ(madeByThisThread(), before) << "the saving thread made a file of its own";

    // Every ready file taken away behind the game's back.
    for (const std::string& path : temporaries()) disk_->unlink(path);
    ASSERT_TRUE(files().writeFileAtomic(file("a.plist"), content(5), true));
    EXPECT_EQ(disk_->current().files.at(file("a.plist")), content(5));

    files().checkpoints().finish();
    const SimulatedDisk::Image image = disk_->current();
    EXPECT_EQ(image.files.at(file("a.plist.bak")), content(5));
    EXPECT_EQ(image.files.size(), 2u) << "a temporary was left";
}

}  // namespace
