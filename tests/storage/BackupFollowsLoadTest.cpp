// The backup is the last good version the game has seen, not merely the last checkpoint: a
// file that was put there by someone else (the player restoring a copy of their own) and reads
// fine is what a later damage or power cut falls back to.
#include <gtest/gtest.h>

#include <random>

#include "engine/core/Runtime.h"
#include "engine/storage/SavedPlistFile.h"
#include "engine/storage/Storage.h"
#include "support/SimulatedDisk.h"

namespace {

using testsupport::SimulatedDisk;

const std::string kRoot = "/melvane-backup";
const std::string kFile = kRoot + "/data/saved.plist";

std::string plist(int coins) {
    return "<plist version=\"1.0\"><dict><key>score</key><real>" + std::to_string(coins) +
           "</real></dict></plist>\n";
}

TEST(BackupFollowsLoad, AFileThatParsesAndDiffersFromItsBackupIsCopiedAtOnce) {
    for (const bool hadBackup : {true, false}) {
        SCOPED_TRACE(hadBackup ? "older backup" : "no backup");
        SimulatedDisk::Image image;
        image.folders = {kRoot, kRoot + "/data"};
        image.files[kFile] = plist(920);  // restored by the player
        if (hadBackup) image.files[kFile + ".bak"] = plist(690);
        engine::Storage::Options options;
        auto disk = std::make_unique<SimulatedDisk>(kRoot, image);
        SimulatedDisk& simulated = *disk;
        options.fileSystem = std::move(disk);
        options.mode = engine::Checkpoints::Mode::Manual;
        engine::Runtime runtime(std::move(options));
        engine::Storage& storage = runtime.storage();

        EXPECT_EQ(engine::loadSavedPlist(storage, kFile).at("score").number().value_or(0), 920.0);
        ASSERT_TRUE(storage.checkpoints().runNow()) << "no copy was asked for";
        std::mt19937 random(1);
        auto cut = simulated.powerCut(testsupport::UnsyncedData::Nothing, 0.0, random);
        EXPECT_EQ(cut.files.at(kFile + ".bak"), plist(920));

        // Read again unchanged: nothing more to copy.
        engine::loadSavedPlist(storage, kFile);
        EXPECT_FALSE(storage.checkpoints().runNow());
    }
}

}  // namespace
