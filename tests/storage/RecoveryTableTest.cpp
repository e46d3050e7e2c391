// The recovery table of docs/saved-files.md, row by row, for both saved files, on the simulated
// disk: every state of the live file against every state of its backup, and for each what is
// loaded, what is written, what the log says, whether the player is told, whether saving goes
// on, and what the next start finds.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/storage/SavedStore.h"
#include "engine/storage/Storage.h"
#include "support/SimulatedDisk.h"

namespace {

using testsupport::SimulatedDisk;

const std::string kRoot = "/melvane-table";
const std::string kDir = kRoot + "/data/";

std::string plist(int coins) {
    return "<plist version=\"1.0\"><dict><key>score</key><real>" + std::to_string(coins) +
           "</real></dict></plist>\n";
}
const std::string kLive = plist(920);
const std::string kBackup = plist(690);
const std::string kDamage = "<plist version=\"1.0\"><dict><key>score</key><re";

enum class Live {
    Parses,
    Missing,
    Damaged,
    Empty,          // damage too
    ReadFailsOnce,  // EIO at the first read, then it reads
    ShortReadOnce,  // the first read ends early
    ReadFails,      // EIO at every read: unreadable for good
    NoPermission,   // EACCES at open (a root-owned 0600 file)
    Folder,
};
enum class Backup { Parses, Missing, Damaged, Folder };

const char* nameOf(Live s) {
    switch (s) {
        case Live::Parses:
            return "parses";
        case Live::Missing:
            return "missing";
        case Live::Damaged:
            return "damaged";
        case Live::Empty:
            return "empty";
        case Live::ReadFailsOnce:
            return "read fails once";
        case Live::ShortReadOnce:
            return "short read once";
        case Live::ReadFails:
            return "read fails always";
        case Live::NoPermission:
            return "no permission";
        case Live::Folder:
            return "a folder";
    }
    return "";
}
const char* nameOf(Backup s) {
    switch (s) {
        case Backup::Parses:
            return "parses";
        case Backup::Missing:
            return "missing";
        case Backup::Damaged:
            return "damaged";
        case Backup::Folder:
            return "a folder";
    }
    return "";
}

// What the row of docs/saved-files.md says.
struct Expected {
    int loaded = -1;       // the coins loaded; -1: empty values
    const char* log = "";  // a part of a log line; "" for none
    size_t lines = 0;      // log lines in all
    bool told = false;     // the player gets a message box
    bool saves = true;     // a change reaches the file
    bool liveSetAside = false;
    bool backupSetAside = false;
};

bool unreadable(Live s) {
    return s == Live::ReadFails || s == Live::NoPermission || s == Live::Folder;
}

Expected expected(Live live, Backup backup) {
    Expected e;
    const bool good = backup == Backup::Parses;
    const bool inTheWay = backup == Backup::Damaged || backup == Backup::Folder;
    if (unreadable(live)) {
        e.loaded = good ? 690 : -1;
        e.log = "cannot be read";
        e.lines = 1;
        e.told = true;
        e.saves = false;
        return e;
    }
    switch (live) {
        case Live::Parses:
        case Live::ReadFailsOnce:
        case Live::ShortReadOnce:
            e.loaded = 920;
            e.log = live != Live::Parses ? "only on try 2" : inTheWay ? "set aside" : "";
            break;
        case Live::Missing:
            e.loaded = good ? 690 : -1;
            e.log = good ? "restored the last good copy" : inTheWay ? "set aside" : "";
            break;
        default:  // damaged
            e.loaded = good ? 690 : -1;
            e.log = good ? "recovered the last good copy" : "starting empty";
            e.liveSetAside = true;
            break;
    }
    e.backupSetAside = inTheWay;
    const bool retried = live == Live::ReadFailsOnce || live == Live::ShortReadOnce;
    const bool restored = live == Live::Missing && good;
    e.lines = retried + e.liveSetAside + restored + inTheWay;
    return e;
}

struct Row {
    const char* file;
    Live live;
    Backup backup;
};

std::vector<Row> rows() {
    std::vector<Row> all;
    for (const char* file : {"savedgamedata.plist", "keyvalues.plist"}) {
        for (Live live :
             {Live::Parses, Live::Missing, Live::Damaged, Live::Empty, Live::ReadFailsOnce,
              Live::ShortReadOnce, Live::ReadFails, Live::NoPermission, Live::Folder}) {
            for (Backup backup : {Backup::Parses, Backup::Missing, Backup::Damaged, Backup::Folder})
                all.push_back({file, live, backup});
        }
    }
    return all;
}

engine::SavedStore& storeOf(engine::Storage& storage, const std::string& file) {
    return file == "keyvalues.plist" ? storage.keyValueFile() : storage.savedGame();
}

int coinsIn(const engine::PlistDict& dict) {
    auto it = dict.find("score");
    if (it == dict.end()) return -1;
    return static_cast<int>(it->second.number().value_or(-2));
}

// A runtime on the disk, reached as its storage; reset() ends it, as the end of a run does.
class StorageOn {
public:
    explicit StorageOn(std::unique_ptr<engine::Runtime> runtime) : runtime_(std::move(runtime)) {}
    engine::Storage* operator->() { return &runtime_->storage(); }
    engine::Storage& operator*() { return runtime_->storage(); }
    void reset() { runtime_.reset(); }

private:
    std::unique_ptr<engine::Runtime> runtime_;
};

StorageOn storageOn(std::unique_ptr<SimulatedDisk> disk) {
    engine::Storage::Options options;
    options.fileSystem = std::move(disk);
    options.mode = engine::Checkpoints::Mode::Manual;
    options.writablePath = kDir;
    return StorageOn(std::make_unique<engine::Runtime>(std::move(options)));
}

class RecoveryTable : public ::testing::TestWithParam<Row> {};

TEST_P(RecoveryTable, EveryStateOfTheFileAgainstEveryStateOfItsBackup) {
    const Row row = GetParam();
    const std::string path = kDir + row.file;
    const std::string bak = path + ".bak";
    const Expected want = expected(row.live, row.backup);

    SimulatedDisk::Image image;
    image.folders = {kRoot, kRoot + "/data"};
    switch (row.live) {
        case Live::Missing:
            break;
        case Live::Damaged:
            image.files[path] = kDamage;
            break;
        case Live::Empty:
            image.files[path] = "";
            break;
        case Live::Folder:
            image.folders.insert(path);
            break;
        default:
            image.files[path] = kLive;
            break;
    }
    switch (row.backup) {
        case Backup::Parses:
            image.files[bak] = kBackup;
            break;
        case Backup::Missing:
            break;
        case Backup::Damaged:
            image.files[bak] = "garbage";
            break;
        case Backup::Folder:
            image.folders.insert(bak);
            break;
    }
    auto owned = std::make_unique<SimulatedDisk>(kRoot, image);
    SimulatedDisk& disk = *owned;
    int reads = 0;
    disk.failWith = [&](const char* op, const std::string& at) {
        if (at != path) return 0;
        const std::string_view call = op;
        if (call == "open" && row.live == Live::NoPermission) return EACCES;
        if (call != "read") return 0;
        ++reads;
        if (row.live == Live::ReadFails || (row.live == Live::ReadFailsOnce && reads == 1))
            return EIO;
        if (row.live == Live::ShortReadOnce && reads == 1) return SimulatedDisk::kShortRead;
        return 0;
    };
    auto storage = storageOn(std::move(owned));
    engine::SavedStore& store = storeOf(*storage, row.file);

    // Loaded, and what the log says.
    engine::LogCapture capture;
    storage->readSavedFiles();
    EXPECT_EQ(coinsIn(store.values()), want.loaded);
    if (*want.log == '\0') {
        EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
    } else {
        ASSERT_EQ(capture.lines().size(), want.lines);
        EXPECT_TRUE(capture.contains(want.log)) << capture.lines().front();
        EXPECT_TRUE(capture.contains(path)) << capture.lines().front();
    }
    // What the player is shown: once, with the file and the reason.
    const std::vector<std::string> told = storage->takeMessages();
    ASSERT_EQ(told.size(), want.told ? 1u : 0u);
    if (want.told) {
        EXPECT_NE(told[0].find(path), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("cannot be kept"), std::string::npos) << told[0];
    }

    // Saving goes on, or the session ends with its changes named.
    store.change()["score"] = engine::PlistValue(1000.0);
    EXPECT_EQ(store.flush(), want.saves);
    const std::vector<std::string> unsaved = storage->finishSession();
    EXPECT_EQ(unsaved, want.saves ? std::vector<std::string>{} : std::vector<std::string>{path});
    EXPECT_TRUE(storage->takeMessages().empty()) << "the player is told only once";

    // What is on file now, and what a power cut would leave.
    disk.failWith = nullptr;
    const SimulatedDisk::Image now = disk.current();
    std::mt19937 random(1);
    const SimulatedDisk::Image cut = disk.powerCut(testsupport::UnsyncedData::Nothing, 0.0, random);
    if (want.saves) {
        EXPECT_EQ(coinsIn(engine::parsePlist(now.files.at(path)).value()), 1000);
        EXPECT_EQ(cut.files.at(bak), now.files.at(path)) << "the exit checkpoint's backup";
    } else {
        // Neither file is touched: the backup that parses is never replaced.
        EXPECT_EQ(now.files.count(path), image.files.count(path));
        if (image.files.count(path)) {
            EXPECT_EQ(now.files.at(path), image.files.at(path));
        }
        EXPECT_EQ(now.folders.count(path), image.folders.count(path));
        EXPECT_EQ(now.files.count(bak), image.files.count(bak));
        if (image.files.count(bak)) {
            EXPECT_EQ(now.files.at(bak), image.files.at(bak));
        }
        EXPECT_EQ(now.folders.count(bak), image.folders.count(bak));
    }
    EXPECT_EQ(now.files.count(path + ".damaged"), want.liveSetAside ? 1u : 0u);
    if (want.liveSetAside) {
        EXPECT_EQ(now.files.at(path + ".damaged"), image.files.at(path));
    }
    EXPECT_EQ(now.files.count(bak + ".damaged") + now.folders.count(bak + ".damaged"),
              want.backupSetAside ? 1u : 0u);

    // The next start reads what was kept, without a word, unless the file is still unreadable.
    storage.reset();
    if (!want.saves) return;
    auto next = storageOn(std::make_unique<SimulatedDisk>(kRoot, now));
    capture.clear();
    next->readSavedFiles();
    EXPECT_EQ(coinsIn(storeOf(*next, row.file).values()), 1000);
    EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
}

INSTANTIATE_TEST_SUITE_P(Rows, RecoveryTable, ::testing::ValuesIn(rows()), [](const auto& info) {
    std::string name = std::string(info.param.file) + "_" + nameOf(info.param.live) + "_backup_" +
                       nameOf(info.param.backup);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
});

// exFAT and FAT (through exfat-fuse) have neither a no-replace rename nor links: a damaged file
// is set aside with a plain rename to a free name all the same, and saving goes on.
TEST(RecoveryTableSetAside, WorksWhereNeitherNoReplaceRenameNorLinkDoes) {
    for (const int refusal : {EINVAL, ENOSYS, EPERM}) {
        SCOPED_TRACE(refusal);
        const std::string path = kDir + "savedgamedata.plist";
        SimulatedDisk::Image image;
        image.folders = {kRoot, kRoot + "/data"};
        image.files[path] = kDamage;
        image.files[path + ".damaged"] = "an earlier damage";
        image.files[path + ".bak"] = kBackup;
        auto owned = std::make_unique<SimulatedDisk>(kRoot, image);
        SimulatedDisk& disk = *owned;
        disk.canExchange = false;
        disk.failWith = [refusal](const char* op, const std::string&) {
            const std::string_view call = op;
            if (call == "rename-noreplace") return refusal;
            if (call == "link") return EPERM;
            return 0;
        };
        auto storage = storageOn(std::move(owned));
        engine::LogCapture capture;
        storage->readSavedFiles();
        EXPECT_EQ(coinsIn(storage->savedGame().values()), 690);
        EXPECT_TRUE(capture.contains("moved aside to " + path + ".damaged-2"))
            << capture.lines().front();
        storage->savedGame().change()["score"] = engine::PlistValue(1000.0);
        EXPECT_TRUE(storage->savedGame().flush());
        EXPECT_TRUE(storage->finishSession().empty());
        disk.failWith = nullptr;
        const SimulatedDisk::Image now = disk.current();
        EXPECT_EQ(now.files.at(path + ".damaged"), "an earlier damage");
        EXPECT_EQ(now.files.at(path + ".damaged-2"), kDamage);
        EXPECT_EQ(coinsIn(engine::parsePlist(now.files.at(path)).value()), 1000);
    }
}

// A save that fails is tried again at the next chance (a frame about a second later, the
// background, the exit) without the game changing anything again.
TEST(RecoveryTableRetry, AFailedSaveIsTriedAgainUntilItIsOnFile) {
    const std::string path = kDir + "savedgamedata.plist";
    SimulatedDisk::Image image;
    image.folders = {kRoot, kRoot + "/data"};
    image.files[path] = kLive;
    auto owned = std::make_unique<SimulatedDisk>(kRoot, image);
    SimulatedDisk& disk = *owned;
    bool full = true;
    disk.failWith = [&full](const char* op, const std::string&) {
        return full && std::string_view(op) == "write" ? ENOSPC : 0;
    };
    auto storage = storageOn(std::move(owned));
    storage->readSavedFiles();
    engine::SavedStore& store = storage->savedGame();
    store.change()["score"] = engine::PlistValue(1000.0);
    EXPECT_FALSE(store.flush());
    EXPECT_TRUE(store.failing());
    storage->frame(60);
    EXPECT_TRUE(store.unsaved());
    full = false;  // the disk has room again; the game changes nothing more
    storage->frame(61);
    EXPECT_TRUE(store.unsaved()) << "tried about once a second, not every frame";
    storage->frame(120);
    EXPECT_FALSE(store.unsaved());
    EXPECT_EQ(coinsIn(engine::parsePlist(disk.current().files.at(path)).value()), 1000);
    EXPECT_TRUE(storage->finishSession().empty());
}

}  // namespace
