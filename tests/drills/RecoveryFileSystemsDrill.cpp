// The recovery table on real file systems: the built program on a tmpfs, an ext4 image and an
// exFAT image (through exfat-fuse, which has neither no-replace renames nor links), for the rows
// where the file system matters: a lost file restored from its backup, a damaged one set aside,
// something that is not a file at the backup's name, and a saved file that cannot be read. Each
// file system is skipped, with the reason, where it cannot be mounted (mounting needs root).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>

#include "DrillSupport.h"
#include "engine/storage/PropertyList.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readText;
using testsupport::writeText;

constexpr double kCoins = 123456789;  // what both the file and its backup hold at the start

int shell(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The file-system tools live in sbin, which an ordinary user's PATH may leave out.
bool have(const char* program) {
    return shell(std::string("PATH=\"$PATH:/usr/sbin:/sbin\" command -v ") + program) == 0;
}

/// A file system of one kind mounted over a folder of its own, for one row.
class Mount {
public:
    Mount(const std::string& kind, const std::string& root) : dir_(root + "mnt/") {
        fs::create_directories(dir_);
        const std::string image = root + "disk.img";
        if (kind == "tmpfs") {
            if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=16m,mode=0700") != 0) {
                why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            }
        } else if (kind == "ext4") {
            if (!have("mkfs.ext4")) {
                why_ = "no mkfs.ext4 (e2fsprogs)";
            } else if (shell("truncate -s 16M " + image + " && mkfs.ext4 -q -F " + image) != 0 ||
                       shell("mount -o loop " + image + " " + dir_) != 0) {
                why_ = "cannot mount an ext4 image (loop devices need root)";
            }
        } else if (!have("mount.exfat-fuse") || !have("mkfs.exfat")) {
            why_ = "no exfat-fuse or mkfs.exfat (packages exfat-fuse, exfatprogs)";
        } else if (shell("truncate -s 16M " + image + " && mkfs.exfat " + image) != 0) {
            why_ = "mkfs.exfat failed";
        } else {
            // exfat-fuse wants a block device.
            std::FILE* out = ::popen(("losetup -f --show " + image + " 2>/dev/null").c_str(), "r");
            char line[128] = {};
            if (out && std::fgets(line, sizeof line, out)) loop_ = line;
            if (out) ::pclose(out);
            while (!loop_.empty() && loop_.back() == '\n') loop_.pop_back();
            if (loop_.empty() ||
                shell("mount.exfat-fuse -o umask=077 " + loop_ + " " + dir_) != 0) {
                why_ = "cannot mount an exFAT image through exfat-fuse (needs root and FUSE)";
            }
        }
        mounted_ = why_.empty();
    }
    ~Mount() {
        if (mounted_) shell("umount " + dir_);
        if (!loop_.empty()) shell("losetup -d " + loop_);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    const std::string& why() const { return why_; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::string loop_;
    std::string why_;
    bool mounted_ = false;
};

struct Outcome {
    int status = -1;
    std::string output;
    double coins = -1;  // in the run's dump; -1 without one
};

/// One headless run on `data`: the board, one quick purchase (a change of both files), a dump.
Outcome play(const std::string& data, const std::string& work, const std::string& name) {
    const std::string script = work + name + ".txt", dump = work + name + ".json";
    const std::string log = work + name + ".log";
    writeText(script, "wait 15\ntap 873.8 643.594\nwait 2\ndump " + dump + "\nquit\n");
    // An outer bound only: a run takes about a second.
    const int status = std::system(("HOME=" + work + " timeout 300 " + MELVANE_BINARY_DIR +
                                    "/melvane --headless --data-dir " + data +
                                    " --seed 7 --script " + script + " >" + log + " 2>&1")
                                       .c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.output = readText(log);
    if (fs::exists(dump)) {
        const auto d = nlohmann::json::parse(readText(dump), nullptr, false);
        if (!d.is_discarded()) outcome.coins = d["saved"]["coins"].get<double>();
    }
    return outcome;
}

double coinsIn(const std::string& path) {
    const auto dict = engine::parsePlist(readText(path));
    if (!dict || !dict->count("score")) return -1;
    return dict->at("score").number().value_or(-1);
}

bool isFolder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Row {
    const char* name;
    std::function<void(const std::string& saved)> plant;  // given the saved game's path
    // What is wrong with the outcome ("" when it is the table's row).
    std::function<std::string(const std::string& saved, const Outcome&)> check;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"missingFileGoodBackup", [](const std::string& saved) { fs::remove(saved); },
         [](const std::string& saved, const Outcome& o) -> std::string {
             if (o.status != 0) return "exit " + std::to_string(o.status);
             if (o.coins < kCoins - 1e6) return "coins read " + std::to_string(o.coins);
             if (o.output.find("restored the last good copy") == std::string::npos)
                 return "no log line";
             if (coinsIn(saved) < kCoins - 1e6) return "the file was not written back";
             return "";
         }},
        {"damagedFileGoodBackup",
         [](const std::string& saved) { writeText(saved, "<plist><dict><key>sc"); },
         [](const std::string& saved, const Outcome& o) -> std::string {
             if (o.status != 0) return "exit " + std::to_string(o.status);
             if (o.coins < kCoins - 1e6) return "coins read " + std::to_string(o.coins);
             if (readText(saved + ".damaged") != "<plist><dict><key>sc") return "not set aside";
             if (coinsIn(saved) < kCoins - 1e6) return "not saved again";
             return "";
         }},
        {"folderAtTheBackup",
         [](const std::string& saved) {
             fs::remove(saved + ".bak");
             fs::create_directory(saved + ".bak");
         },
         [](const std::string& saved, const Outcome& o) -> std::string {
             if (o.status != 0) return "exit " + std::to_string(o.status);
             if (!isFolder(saved + ".bak.damaged")) return "the folder was not set aside";
             if (coinsIn(saved + ".bak") < kCoins - 1e6) return "no backup made";
             return "";
         }},
        {"folderAtTheFileGoodBackup",
         [](const std::string& saved) {
             fs::remove(saved);
             fs::create_directory(saved);
         },
         [](const std::string& saved, const Outcome& o) -> std::string {
             // Played from the backup, the purchase changed the coins, and nothing could keep
             // them: said in the window and at exit.
             if (o.status != 1) return "exit " + std::to_string(o.status) + ", not 1";
             if (o.coins < kCoins - 1e6) return "coins read " + std::to_string(o.coins);
             if (o.output.find("message box: Melvane: Melvane cannot read its saved file") ==
                 std::string::npos)
                 return "the player was not told";
             if (o.output.find(saved + " could not be saved") == std::string::npos)
                 return "no line naming the file at exit";
             if (!isFolder(saved)) return "the folder was touched";
             if (coinsIn(saved + ".bak") != kCoins) return "the backup was replaced";
             return "";
         }},
    };
    return table;
}

class RecoveryFileSystemsDrill : public ::testing::TestWithParam<std::tuple<const char*, size_t>> {
};

TEST_P(RecoveryFileSystemsDrill, TheTablesRowOnARealFileSystem) {
    const auto [kind, index] = GetParam();
    const Row& row = rows()[index];
    drills::DrillFolder folder;
    Mount mount(kind, folder.path());
    if (!mount.why().empty()) GTEST_SKIP() << mount.why();
    const std::string data = mount.dir() + "data/";
    const std::string saved = data + "savedgamedata.plist";

    // A played folder (the first start and a purchase), then the same coins in the file and in
    // its backup.
    ASSERT_EQ(play(data, folder.path(), "first").status, 0);
    auto dict = engine::parsePlist(readText(saved));
    ASSERT_TRUE(dict.has_value());
    dict->insert_or_assign("score", engine::PlistValue(kCoins));
    engine::PlistWriteOptions options;
    options.realFixedDigits = 16;
    writeText(saved, engine::serializePlist(*dict, options));
    writeText(saved + ".bak", engine::serializePlist(*dict, options));

    row.plant(saved);
    const Outcome outcome = play(data, folder.path(), "run");
    std::printf("drill row | %s | %s | exit %d, %.0f coins\n", kind, row.name, outcome.status,
                outcome.coins);
    EXPECT_EQ(row.check(saved, outcome), "") << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(Rows, RecoveryFileSystemsDrill,
                         ::testing::Combine(::testing::Values("tmpfs", "ext4", "exfat"),
                                            ::testing::Range<size_t>(0, rows().size())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + "_" +
                                    rows()[std::get<1>(info.param)].name;
                         });

}  // namespace
