// Full and read-only storage: the data folder lies on a tiny file system of its own that fills
// up, or turns read-only, in the middle of a session. The game keeps running and says so once
// per file, the last good files stay as they were, the next start loads them, and once space
// comes back the game saves again what it had.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "DrillSupport.h"

namespace {

using drills::Amounts;
using drills::DrillFolder;
using testsupport::readText;

using drills::TinyDisk;

/// The saved files as they lie on disk.
std::map<std::string, std::string> savedFiles(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const char* name : {NativeInterface::kSavedGameFile, engine::KeyValueStore::kFileName}) {
        files[name] = readText(dir + name);
    }
    return files;
}

size_t linesWith(const engine::LogCapture& log, const std::string& needle) {
    size_t n = 0;
    for (const auto& line : log.lines()) n += line.find(needle) != std::string::npos ? 1 : 0;
    return n;
}

enum class Failure { DiskFull, ReadOnly };

class FullStorageDrill : public ::testing::TestWithParam<Failure> {
protected:
    void breakDisk(TinyDisk& disk) {
        if (GetParam() == Failure::DiskFull) {
            disk.fill();
        } else {
            disk.setReadOnly(true);
        }
    }
    void mendDisk(TinyDisk& disk) {
        if (GetParam() == Failure::DiskFull) {
            disk.unfill();
        } else {
            disk.setReadOnly(false);
        }
    }
};

TEST_P(FullStorageDrill, GameKeepsRunningKeepsTheLastGoodFilesAndSavesAgainLater) {
    TinyDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.why();
    drills::writeBusyState(disk.dir());

    std::map<std::string, std::string> lastGood;
    Amounts shown;
    {
        drills::Game game(disk.dir(), 7);
        ASSERT_NE(game.play(), nullptr);
        game.playFor(10.0);
        breakDisk(disk);
        lastGood = savedFiles(disk.dir());

        engine::LogCapture log;
        game.playFor(30.0, [&] { EXPECT_EQ(drills::filesProblem(disk.dir()), ""); });
        EXPECT_EQ(drills::layoutProblem(*game.play()), "");
        // One line per file that stopped saving, not one per frame or per change.
        EXPECT_GE(linesWith(log, "cannot save"), 1u);
        // For each of the two files: it cannot be saved, its checkpoint failed, and failed again
        // (how many checkpoints the thirty seconds take depends on the machine's pace); and once,
        // the replaced files the worker cannot remove. Never a line per frame or per change.
        EXPECT_LE(linesWith(log, "storage:"), 7u);
        EXPECT_EQ(savedFiles(disk.dir()), lastGood);
        shown = Amounts::read();
    }

    // A start on the broken disk loads the last good files and plays on.
    {
        engine::LogCapture log;
        drills::Game game(disk.dir(), 8);
        ASSERT_NE(game.play(), nullptr);
        EXPECT_FALSE(log.contains("is damaged"));
        EXPECT_EQ(savedFiles(disk.dir()), lastGood);
        EXPECT_EQ(drills::layoutProblem(*game.play()), "");
        game.playFor(10.0);
        EXPECT_EQ(savedFiles(disk.dir()), lastGood);

        // Space comes back: the game's next saves hold what it has now.
        mendDisk(disk);
        log.clear();
        game.playFor(10.0);
        EXPECT_TRUE(log.contains("saved again"));
        shown = Amounts::read();
    }
    EXPECT_EQ(drills::filesProblem(disk.dir()), "");
    drills::Game again(disk.dir(), 9);
    ASSERT_NE(again.play(), nullptr);
    EXPECT_EQ(drills::layoutProblem(*again.play()), "");
    EXPECT_EQ(Amounts::read(), shown);
}

// A save leaves the file it replaced for the checkpoint worker to remove, a few at a time. On
// a disk with room for only a few such files, the save takes their room back first instead of
// failing.
TEST(FullStorageRoom, ASaveOnAFullDiskTakesBackTheRoomOfTheFilesItReplaced) {
    TinyDisk disk("64k");  // sixteen pages: room for seven files of two pages besides the live one
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.why();
    auto& files = engine::FileUtils::instance();
    files.checkpoints().setMode(engine::Checkpoints::Mode::Worker);
    const std::string path = disk.dir() + "a.plist";
    for (int i = 0; i < 40; ++i) {
        const std::string content = std::string(6000, 'x') + std::to_string(i);
        if (!files.writeFileAtomic(path, content)) {
            std::string listing;
            for (const auto& e : std::filesystem::directory_iterator(disk.dir()))
                listing += e.path().filename().string() + " " +
                           std::to_string(e.is_regular_file() ? e.file_size() : 0) + "\n";
            FAIL() << "save " << i << "\n" << listing;
        }
        ASSERT_EQ(readText(path), content);
    }
    files.checkpoints().finish();
}

INSTANTIATE_TEST_SUITE_P(Storage, FullStorageDrill,
                         ::testing::Values(Failure::DiskFull, Failure::ReadOnly),
                         [](const auto& info) {
                             return std::string(info.param == Failure::DiskFull ? "DiskFull"
                                                                                : "ReadOnly");
                         });

}  // namespace
