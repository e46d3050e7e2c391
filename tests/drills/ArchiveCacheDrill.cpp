// The cache drill: the built program starts on a cache folder that the machine around it has
// spoiled (links planted at the names the unpack writes, a folder or fifo in a file's place,
// an unpack killed half-way, two copies unpacking at once, a read-only or full data folder with
// a complete or an incomplete cache), and the game starts on archives that are not what the
// packer makes (empty, bare, folders only, a manifest that disagrees). Each case checks what
// the player sees (the board, or the splash with the unpack-failure message), that the run
// ends normally, and that nothing outside the data and cache folders was written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "BuildSettings.h"
#include "DrillSupport.h"
#include "MainScreen.h"
#include "engine/storage/AtomicReplace.h"
#include "host/desktop/DesktopHost.h"
#include "host/desktop/ResourceArchive.h"
#include "host/desktop/tools/ArchivePacker.h"
#include "testSplash.h"

namespace {

namespace fs = std::filesystem;
using drills::DrillFolder;
using drills::TinyDisk;
using nlohmann::json;
using testsupport::readText;

const std::string kBinary = std::string(MELVANE_BINARY_DIR) + "/melvane";

/// What one run of the program left for the player to see.
struct Seen {
    int status = -1;    // exit status, or -1 when it did not exit by itself
    std::string scene;  // of the last dump
    size_t messageBoxes = 0;
    std::string firstMessage;
    std::string log;  // stdout and stderr

    bool board() const { return status == 0 && scene == "PlayArea" && messageBoxes == 0; }
    bool refused() const {
        return status == 0 && scene == "testSplash" && messageBoxes == 1 &&
               firstMessage == kUnzipFailedMessage;
    }
    std::string row() const {
        return "exit " + std::to_string(status) + ", scene " + scene + ", " +
               std::to_string(messageBoxes) + " message box(es)";
    }
};

/// Every path under `root` with what it is: a file's bytes, a link's target, a folder or other.
std::map<std::string, std::string> tree(const fs::path& root, const std::vector<fs::path>& skip) {
    std::map<std::string, std::string> all;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path p = it->path();
        if (std::find(skip.begin(), skip.end(), p) != skip.end()) {
            it.disable_recursion_pending();
            continue;
        }
        const auto status = fs::symlink_status(p);
        std::string what;
        if (fs::is_symlink(status)) {
            what = "link " + fs::read_symlink(p).string();
        } else if (fs::is_regular_file(status)) {
            what = "file " + readText(p.string());
        } else if (fs::is_directory(status)) {
            what = "folder";
        } else {
            what = "other";
        }
        all[fs::relative(p, root).string()] = what;
    }
    return all;
}

/// Temporaries of an unpack under the cache.
size_t partsIn(const fs::path& cache) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(cache, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find(".part") != std::string::npos || engine::isExclusiveFileName(name)) ++n;
    }
    return n;
}

class ArchiveCacheDrill : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kBinary)) GTEST_SKIP() << "build/melvane is not built";
        root = folder_.path();
        fs::create_directories(root / "home");
        fs::create_directories(root / "out");
        std::ofstream(root / "victim.txt") << "a file of the player's, outside the game's folders";
    }

    /// Starts the program headless on `data` (its cache inside unless `cache` is given) with
    /// HOME in the drill folder, so that nothing it could write by default lies outside it. A
    /// fresh start is on the board after 16 s: the splash unpacks at 1.5 s, the title shows for
    /// 12 s and fades for 1 s.
    pid_t start(const fs::path& data, const fs::path& cache, const std::string& dump,
                int seconds = 16) {
        const std::string script = (root / "out" / (dump + ".txt")).string();
        std::ofstream(script) << "wait " << seconds << "\ndump "
                              << (root / "out" / (dump + ".json")).string() << "\n";
        std::vector<std::string> args = {kBinary,    "--headless", "--seed",     "5",
                                         "--script", script,       "--data-dir", data.string()};
        if (!cache.empty()) {
            args.push_back("--cache-dir");
            args.push_back(cache.string());
        }
        const std::string logFile = (root / "out" / (dump + ".log")).string();
        const std::string home = (root / "home").string();
        pid_t child = ::fork();
        if (child == 0) {
            const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(log, 1);
            ::dup2(log, 2);
            ::setenv("HOME", home.c_str(), 1);
            ::unsetenv("XDG_DATA_HOME");
            ::unsetenv("XDG_CACHE_HOME");
            if (::chdir(home.c_str()) != 0) ::_exit(126);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(kBinary.c_str(), argv.data());
            ::_exit(127);
        }
        return child;
    }

    /// Waits for the run (killing it after two minutes: a run stuck for good) and reads it.
    Seen finish(pid_t child, const std::string& dump) {
        Seen seen;
        int status = 0;
        for (int i = 0; i < 1200 && ::waitpid(child, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (::waitpid(child, &status, WNOHANG) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        seen.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        seen.log = readText((root / "out" / (dump + ".log")).string());
        const json d =
            json::parse(readText((root / "out" / (dump + ".json")).string()), nullptr, false);
        if (d.is_object()) {
            seen.scene = d.value("scene", "");
            seen.messageBoxes = d["messageBoxes"].size();
            if (seen.messageBoxes > 0)
                seen.firstMessage = d["messageBoxes"][0].value("message", "");
        }
        return seen;
    }

    Seen play(const fs::path& data, const fs::path& cache = {}, const std::string& dump = "run",
              int seconds = 16) {
        return finish(start(data, cache, dump, seconds), dump);
    }

    /// Everything in the drill folder but the data and cache folders given and the outputs.
    std::map<std::string, std::string> outside(const std::vector<fs::path>& ours) {
        std::vector<fs::path> skip = ours;
        skip.push_back(root / "out");
        return tree(root, skip);
    }

    static void row(const std::string& what, const Seen& seen, const std::string& more = "") {
        std::printf("drill row | %s | %s%s\n", what.c_str(), seen.row().c_str(), more.c_str());
    }

    DrillFolder folder_;
    fs::path root;
};

// Links at the names the unpack writes (a ".part" temporary, a file, the lock
// and the stamp), a dangling link, a fifo and a link where a folder is made: the board comes,
// each link's target is as it was, and nothing is left half-written.
TEST_F(ArchiveCacheDrill, PlantedLinksAndStrangeFilesInTheCache) {
    const fs::path data = root / "data", cache = data / "cache";
    fs::create_directories(cache);
    const fs::path victim = root / "victim.txt";
    fs::create_symlink(victim, cache / "bg.png.part");
    fs::create_symlink(victim, cache / "title.png");
    fs::create_symlink(victim, cache / desktop::kCacheLockName);
    fs::create_symlink(victim, cache / desktop::kCacheStampName);
    fs::create_symlink(root / "no-such-file", cache / "bee.json");
    ASSERT_EQ(::mkfifo((cache / "bg.png").c_str(), 0644), 0);
    const auto before = outside({data});
    const Seen seen = play(data, cache);
    EXPECT_TRUE(seen.board()) << seen.row() << "\n" << seen.log;
    EXPECT_EQ(outside({data}), before);
    EXPECT_EQ(partsIn(cache), 0u);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache / "title.png")));
    EXPECT_NE(seen.log.find("unfinished ones removed"), std::string::npos) << seen.log;
    row("links at .part, file, lock and stamp names; dangling link; fifo", seen,
        ", targets unchanged, no .part left");
}

TEST_F(ArchiveCacheDrill, AFolderWhereAFileShouldBeIsSetAsideAndTheBoardComes) {
    const fs::path data = root / "data", cache = data / "cache";
    fs::create_directories(cache / "bg.png" / "the player's");
    std::ofstream(cache / "bg.png" / "the player's" / "note.txt") << "kept";
    std::ofstream(cache / desktop::kCacheLockName);  // a cache of ours that never finished
    const auto before = outside({data});
    const Seen seen = play(data, cache);
    EXPECT_TRUE(seen.board()) << seen.row() << "\n" << seen.log;
    EXPECT_NE(seen.log.find("bg.png was in the way; moved to"), std::string::npos) << seen.log;
    EXPECT_EQ(readText((cache / "bg.png.set-aside-1" / "the player's" / "note.txt").string()),
              "kept");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache / "bg.png")));
    EXPECT_EQ(outside({data}), before);
    EXPECT_EQ(partsIn(cache), 0u);
    row("a folder where a file should be", seen, ", the folder set aside, kept");
}

// Without --cache-dir the content goes to the user's cache folder, not beside the saves; a
// cache found in the data folder moves there whole, is not unpacked
// again, and the saves beside it stay.
TEST_F(ArchiveCacheDrill, TheDefaultCacheIsTheUsersAndAnOldOneInTheDataFolderMovesThere) {
    const fs::path data = root / "data", old = data / "cache";
    const fs::path users = root / "home" / ".cache" / "melvane";
    fs::create_directories(data);
    ASSERT_TRUE(play(data, old, "earlier").board());
    const Seen seen = play(data);
    EXPECT_TRUE(seen.board()) << seen.row() << "\n" << seen.log;
    EXPECT_NE(seen.log.find("resource cache moved from " + old.string() + " to " + users.string()),
              std::string::npos)
        << seen.log;
    EXPECT_NE(seen.log.find("resource cache already holds this archive: " + users.string()),
              std::string::npos)
        << seen.log;
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::is_regular_file(users / "bg.png"));
    for (const char* saved : {"savedgamedata.plist", "keyvalues.plist"}) {
        EXPECT_TRUE(fs::is_regular_file(data / saved)) << saved;
    }
    row("default cache folder, an old one in the data folder", seen,
        ", moved to ~/.cache/melvane, not unpacked again");
}

// Copies on their own data folders sharing one cache, started in the same moment: every one
// reaches the board and the cache is whole. Then a copy killed half-way through its unpack:
// the next start cleans up after it and plays.
TEST_F(ArchiveCacheDrill, CopiesUnpackingAtOnceAndOneKilledHalfWay) {
    const fs::path cache = root / "shared-cache";
    constexpr int kRounds = drills::kSanitized ? 1 : 3, kCopies = 3;
    int boards = 0;
    for (int round = 0; round < kRounds; ++round) {
        fs::remove_all(cache);
        std::vector<pid_t> copies;
        std::vector<fs::path> ours = {cache};
        for (int c = 0; c < kCopies; ++c) {
            ours.push_back(root / ("data" + std::to_string(c)));
            fs::create_directories(ours.back());
        }
        const auto before = outside(ours);
        for (int c = 0; c < kCopies; ++c) {
            copies.push_back(
                start(ours[static_cast<size_t>(c) + 1], cache, "copy" + std::to_string(c)));
        }
        for (int c = 0; c < kCopies; ++c) {
            const Seen seen = finish(copies[static_cast<size_t>(c)], "copy" + std::to_string(c));
            EXPECT_TRUE(seen.board())
                << "round " << round << " copy " << c << ": " << seen.row() << "\n"
                << seen.log;
            boards += seen.board() ? 1 : 0;
        }
        EXPECT_EQ(outside(ours), before);
        EXPECT_EQ(partsIn(cache), 0u);
        EXPECT_TRUE(fs::exists(cache / desktop::kCacheStampName));
        for (int c = 0; c < kCopies; ++c) fs::remove_all(ours[static_cast<size_t>(c) + 1]);
    }
    std::printf(
        "drill row | %d copies x %d rounds on one cache at once | %d of %d reached the "
        "board\n",
        kCopies, kRounds, boards, kCopies * kRounds);

    // Killed while writing: as soon as the cache shows a file that has come in so far (a
    // temporary, or files renamed into place and no stamp yet), after a seeded few of them.
    const int kKills = drills::kSanitized ? 2 : 6;
    int cleaned = 0;
    for (int k = 0; k < kKills; ++k) {
        fs::remove_all(cache);
        const fs::path data = root / "killed";
        const pid_t child = start(data, cache, "killed");
        const size_t files = static_cast<size_t>(k) * 37;  // 0, 37, 74, ... of 226
        int status = 0;
        bool exited = false;
        for (int i = 0; i < 20000 && !exited; ++i) {
            std::error_code ec;
            size_t seen = 0;
            for (auto it = fs::directory_iterator(cache, ec); !ec && it != fs::directory_iterator();
                 it.increment(ec)) {
                ++seen;
            }
            if (seen > files + 1) break;  // the lock file is always there first
            exited = ::waitpid(child, &status, WNOHANG) == child;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!exited) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        const size_t left = partsIn(cache);
        const bool stamped = fs::exists(cache / desktop::kCacheStampName);
        const Seen seen = play(data, cache, "after-kill");
        EXPECT_TRUE(seen.board()) << "kill " << k << ": " << seen.row() << "\n" << seen.log;
        EXPECT_EQ(partsIn(cache), 0u);
        cleaned += (seen.board() && partsIn(cache) == 0) ? 1 : 0;
        std::printf(
            "drill row | killed after %zu cache files (%zu .part left, %s) | next start: "
            "%s\n",
            files, left, stamped ? "stamped" : "no stamp", seen.row().c_str());
        fs::remove_all(data);
    }
    EXPECT_EQ(cleaned, kKills);
}

// The data folder on a small disk of its own, which turns read-only or fills up after a first
// start left a complete cache there: the game plays on (saying it cannot save); with a cache
// file lost it cannot unpack and says so with the message box, not an endless splash.
class StorageCase : public ArchiveCacheDrill,
                    public ::testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(StorageCase, ReadOnlyOrFullDataFolder) {
    const auto [how, complete] = GetParam();
    const bool readOnly = std::string(how) == "read-only";
    TinyDisk disk("16m");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system here: " << disk.why();
    // The data folder is the disk itself, where filling it keeps the backups' room taken.
    const fs::path data = disk.dir(), cache = data / "cache";
    ASSERT_TRUE(play(data, cache, "first").board());
    if (!complete) fs::remove(cache / "FRADM_0.TTF");
    const auto saved = tree(data, {cache});
    if (readOnly) {
        disk.setReadOnly(true);
    } else {
        disk.fill();
    }
    const auto before = outside({fs::path(disk.dir())});
    // Long enough on the board for the egg timer to change the layout, which the game saves.
    const Seen seen = play(data, cache, "run", 36);
    if (complete) {
        // The board plays on, saying it cannot save; the run ends with its changes not on
        // file, which is status 1 and a line naming the file, never a silent success.
        EXPECT_EQ(seen.status, 1) << seen.row() << "\n" << seen.log;
        EXPECT_EQ(seen.scene, "PlayArea");
        EXPECT_EQ(seen.messageBoxes, 0u);
        EXPECT_NE(seen.log.find("resource cache already holds this archive"), std::string::npos);
        EXPECT_NE(seen.log.find("cannot save"), std::string::npos) << seen.log;
        EXPECT_NE(seen.log.find("could not be saved"), std::string::npos) << seen.log;
    } else {
        EXPECT_TRUE(seen.refused()) << seen.row() << "\n" << seen.log;
        EXPECT_NE(seen.log.find("cannot write the cache"), std::string::npos) << seen.log;
        EXPECT_EQ(partsIn(cache), 0u);
    }
    EXPECT_EQ(outside({fs::path(disk.dir())}), before);
    if (readOnly) {
        EXPECT_EQ(tree(data, {cache}), saved);
        disk.setReadOnly(false);
    } else {
        disk.unfill();
    }
    // Writable again: the next start plays, and unpacks again only what needed it.
    const Seen again = play(data, cache, "again");
    EXPECT_TRUE(again.board()) << again.row() << "\n" << again.log;
    row(std::string(how) + " data folder, " + (complete ? "complete" : "incomplete") + " cache",
        seen, std::string(", then writable: ") + again.row());
}

INSTANTIATE_TEST_SUITE_P(
    Storage, StorageCase,
    ::testing::Combine(::testing::Values("read-only", "full"), ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param)) == "read-only"
                   ? std::string(std::get<1>(info.param) ? "ReadOnlyComplete"
                                                         : "ReadOnlyIncomplete")
                   : std::string(std::get<1>(info.param) ? "FullComplete" : "FullIncomplete");
    });

// Archives the packer never makes, through the real start-up with the desktop host (the built
// program always opens the archive it was built with): the player gets the splash and the
// unpack-failure message, the same as for a wrong credential, and the cache stays empty.
struct BadArchive {
    const char* name;
    std::function<void(const std::string& path)> write;
};

void writeZip(const std::string& path, const std::function<void(zip_t*)>& fill) {
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    fill(z);
    ASSERT_EQ(zip_close(z), 0);
}

std::vector<BadArchive> badArchives() {
    static const std::string picture = readText(drills::contentDir() + "/bg.png");
    auto given = [](std::vector<desktop::ArchiveEntry> entries) {
        return [entries](const std::string& path) {
            std::string error;
            ASSERT_TRUE(desktop::packEntriesAsGiven(entries, path, archiveCredential(), &error))
                << error;
        };
    };
    const desktop::ArchiveEntry bg{"bg.png", picture}, title{"title.png", "title"};
    return {
        {"empty zip",
         [](const std::string& path) {
             std::ofstream(path, std::ios::binary)
                 << std::string("PK\x05\x06", 4) << std::string(18, '\0');
         }},
        {"bare zip, unencrypted",
         [](const std::string& path) {
             writeZip(path, [](zip_t* z) {
                 static const char bytes[] = "picture";
                 zip_source_t* src = zip_source_buffer(z, bytes, sizeof bytes - 1, 0);
                 zip_file_add(z, "bg.png", src, 0);
             });
         }},
        {"folders only",
         [](const std::string& path) {
             writeZip(path, [](zip_t* z) {
                 zip_dir_add(z, "fonts", 0);
                 zip_dir_add(z, "skeletons", 0);
             });
         }},
        {"encrypted, no manifest", given({bg, title})},
        {"manifest lists a file it lacks",
         given({{desktop::kManifestName, desktop::manifestFor({bg, title})}, bg})},
        {"a file its manifest does not list",
         given({{desktop::kManifestName, desktop::manifestFor({bg})}, bg, title})},
        {"a file other than listed",
         given({{desktop::kManifestName, desktop::manifestFor({bg, title})},
                bg,
                {"title.png", "TITLE"}})},
        {"a manifest listing nothing", given({{desktop::kManifestName, "melvane manifest 1\n"}})},
    };
}

TEST(BadArchiveDrill, EveryArchiveThePackerDoesNotMakeShowsTheUnpackFailure) {
    int refused = 0;
    const auto cases = badArchives();
    for (const BadArchive& c : cases) {
        DrillFolder folder;
        const std::string archive = folder.file("resources.melvane");
        c.write(archive);
        const auto engine = drills::runtimeOn(folder.file("data/"));
        engine::HeadlessRuntime runtime({1024, 768});
        engine::KeyValueStore::instance().reload();
        NativeInterface::reloadSavedGame();
        resetGlobals();
        desktop::DesktopHostOptions options;
        options.cacheDir = folder.file("cache");
        options.archivePath = archive;
        auto bridge = std::make_unique<desktop::DesktopHostBridge>(options);
        desktop::DesktopHostBridge* host = bridge.get();
        setHostBridge(std::move(bridge));
        engine::LogCapture log;
        GameApp& app = GameApp::create();
        ASSERT_TRUE(app.applicationDidFinishLaunching());
        for (int frame = 0; frame < 16 * 60; ++frame) {
            host->waitForPendingWork();
            engine::Director::instance().stepFrame(engine::HeadlessRuntime::kFrameSeconds);
        }
        engine::Scene* scene = engine::Director::instance().getRunningScene();
        const bool splash = scene != nullptr && !scene->getChildren().empty() &&
                            dynamic_cast<testSplash*>(scene->getChildren()[0].get()) != nullptr;
        const auto& boxes = runtime.recorded().messageBoxes;
        const bool ok = splash && boxes.size() == 1 && boxes[0].message == kUnzipFailedMessage &&
                        !fs::exists(folder.file("cache/bg.png")) &&
                        !fs::exists(folder.file("cache/title.png"));
        EXPECT_TRUE(ok) << c.name;
        EXPECT_TRUE(log.contains("resource archive")) << c.name;
        refused += ok ? 1 : 0;
        std::printf("drill row | archive: %s | %s, %zu message box(es), cache empty\n", c.name,
                    splash ? "splash" : "NOT the splash", boxes.size());
        GameApp::destroy();
        setHostBridge(nullptr);
        engine::Director::instance().reset();
    }
    EXPECT_EQ(refused, static_cast<int>(cases.size()));
}

}  // namespace
