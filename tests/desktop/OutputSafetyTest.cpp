// The files a player names and the folders the game trusts, against the built program: what
// another user could plant at those names (links to the saved game, fifos, folders, open
// folders) is refused or set aside, and nothing saved changes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "MelvaneRun.h"
#include "host/desktop/OutputFiles.h"

namespace melvane::testing {
namespace {

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class OutputSafetyTest : public MelvaneRun {
protected:
    void SetUp() override {
        MelvaneRun::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(runScript("wait 1\n", 5), 0) << stderr_;  // a data folder with saved files
        saved_ = dataFiles();
        ASSERT_TRUE(saved_.count("savedgamedata.plist"));
    }

    /// The one line the run wrote to standard error that starts with "melvane:" or "script:".
    int messageLines() const {
        int n = 0;
        for (size_t at = 0; (at = stderr_.find('\n', at)) != std::string::npos; ++at) ++n;
        return n;
    }

    std::map<std::string, std::string> saved_;
};

// Names planted before the start: refused with one line and status 2, before anything opens.
TEST_F(OutputSafetyTest, APlantedOutputNameIsRefusedBeforeTheStart) {
    struct Case {
        const char* name;
        const char* file;
        void (*plant)(const fs::path& at, const fs::path& data);
        std::vector<std::string> args;  ///< "@" stands for the planted file
        const char* message;
    };
    auto linkToSave = [](const fs::path& at, const fs::path& data) {
        fs::create_symlink(data / "savedgamedata.plist", at);
    };
    auto fifo = [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0600); };
    const Case cases[] = {
        {"--dump through a link", "x.json", linkToSave, {"--dump", "@"}, "it is a link"},
        {"--screenshot through a link",
         "x.png",
         [](const fs::path& at, const fs::path& data) {
             fs::create_symlink(data / "savedgamedata.plist.bak", at);
         },
         {"--screenshot", "@"},
         "it is a link"},
        {"--dump into a fifo", "f.json", fifo, {"--dump", "@"}, "it is a fifo"},
        {"--dump onto a folder",
         "d.json",
         [](const fs::path& at, const fs::path&) { fs::create_directories(at / "inside"); },
         {"--dump", "@"},
         "it is a folder"},
        {"a script's dump line through a link", "s.json", linkToSave, {}, "script:2: s.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path at = dir_ / c.file;
        fs::remove_all(at);
        c.plant(at, dataDir_);
        std::vector<std::string> extra;
        for (const std::string& a : c.args) extra.push_back(a == "@" ? c.file : a);
        const std::string script =
            c.args.empty() ? "wait 1\ndump " + std::string(c.file) + "\n" : std::string("wait 1\n");
        EXPECT_EQ(runScript(script, 5, extra), 2);
        EXPECT_NE(stderr_.find(c.message), std::string::npos) << stderr_;
        EXPECT_EQ(stderr_.find("seed 5"), std::string::npos) << "the game started";
        EXPECT_EQ(dataFiles(), saved_);
        fs::remove_all(at);
    }
}

// A name planted while the game runs is a file that cannot be written: status 1, and the saved
// game is as the run left it. A plain file of the player's is replaced whole.
TEST_F(OutputSafetyTest, ANamePlantedDuringTheRunIsNotWrittenThrough) {
    std::ofstream(dir_ / "old.json") << "an older dump";
    {
        GameProcess game(dir_, {"--headless", "--data-dir", "data", "--cache-dir", "cache",
                                "--seed", "5", "--script", "-"});
        game.send("wait 1\ndump old.json\n");
        fs::create_symlink(dataDir_ / "savedgamedata.plist", dir_ / "late.json");
        game.send("dump late.json\n");
        EXPECT_EQ(game.finish(), 1);
    }
    EXPECT_NE(readFile("stderr.txt").find("late.json: it is a link"), std::string::npos)
        << readFile("stderr.txt");
    EXPECT_TRUE(fs::is_symlink(dir_ / "late.json"));
    EXPECT_TRUE(readJson("old.json").contains("frame")) << readFile("old.json");
    // Only the game's own saves changed the file; the dump went nowhere near it.
    EXPECT_EQ(readFile("data/savedgamedata.plist").find("\"frame\""), std::string::npos);
}

// A data or cache folder that is not the player's own is refused, with the folder and the fix;
// the game's own default cache is tightened instead.
TEST_F(OutputSafetyTest, FoldersThatAreNotThePlayersOwnAreRefused) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& dir);
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"a data folder open to all",
         [](const fs::path& d) {
             fs::create_directories(d / "open");
             fs::permissions(d / "open", fs::perms::all);
         },
         {"--data-dir", "open"},
         "run chmod go-w"},
        {"a cache folder open to all",
         [](const fs::path& d) {
             fs::create_directories(d / "opencache");
             fs::permissions(d / "opencache", fs::perms::all);
         },
         {"--cache-dir", "opencache"},
         "the cache folder"},
        {"a cache folder of the player's own files",
         [](const fs::path& d) {
             fs::create_directories(d / "pictures");
             std::ofstream(d / "pictures" / "title.png") << "the player's picture";
         },
         {"--cache-dir", "pictures"},
         "not the game's cache"},
        {"a cache folder that is a file",
         [](const fs::path& d) { std::ofstream(d / "notafolder") << "x"; },
         {"--cache-dir", "notafolder"},
         "it is not a folder"},
        {"a replay's empty data folder open to all",
         [](const fs::path& d) {
             fs::create_directories(d / "openreplay");
             fs::permissions(d / "openreplay", fs::perms::all);
         },
         {"--replay", "rec", "--data-dir", "openreplay", "--cache-dir", "cache"},
         "the replay's data folder"},
    };
    ASSERT_EQ(runScript("wait 1\n", 5, {"--record", "rec"}), 0) << stderr_;
    saved_ = dataFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(dir_);
        std::vector<std::string> args = c.args;
        if (args.front() != "--replay") {
            args.insert(args.end(), {"--headless", "--seed", "5"});
            if (args.front() != "--data-dir") args.insert(args.end(), {"--data-dir", "data"});
            if (args.front() != "--cache-dir") args.insert(args.end(), {"--cache-dir", "cache"});
        }
        EXPECT_EQ(run(args), 2);
        EXPECT_NE(stderr_.find(c.message), std::string::npos) << stderr_;
        EXPECT_EQ(messageLines(), 1) << stderr_;
        EXPECT_EQ(stderr_.find("Please restart"), std::string::npos);
        EXPECT_EQ(dataFiles(), saved_);
    }
    EXPECT_EQ(readFile("pictures/title.png"), "the player's picture");
    EXPECT_TRUE(fs::is_empty(dir_ / "openreplay"));

    // The default cache (XDG_CACHE_HOME/melvane) is the game's own: tightened, then used.
    fs::create_directories(dir_ / "cache-home" / "melvane");
    fs::permissions(dir_ / "cache-home" / "melvane", fs::perms::all);
    EXPECT_EQ(run({"--headless", "--data-dir", "data", "--seed", "5", "--script", "script1.txt"}),
              0)
        << stderr_;
    EXPECT_EQ(modeOf(dir_ / "cache-home" / "melvane"), 0700u);
    EXPECT_NE(stderr_.find("it is now 0700"), std::string::npos) << stderr_;

    // One of another user's gives way to the data folder's cache, with one line.
    if (::geteuid() == 0) {
        fs::remove_all(dir_ / "cache-home" / "melvane");
        fs::create_directories(dir_ / "cache-home" / "melvane");
        ASSERT_EQ(::chown((dir_ / "cache-home" / "melvane").c_str(), 65534, 65534), 0);
        EXPECT_EQ(
            run({"--headless", "--data-dir", "data", "--seed", "5", "--script", "script1.txt"}), 0)
            << stderr_;
        EXPECT_NE(stderr_.find("belongs to another user"), std::string::npos) << stderr_;
        EXPECT_NE(stderr_.find("using " + fs::absolute(dataDir_).string() + "/cache"),
                  std::string::npos)
            << stderr_;
        EXPECT_TRUE(fs::is_empty(dir_ / "cache-home" / "melvane"));
    }
}

// Something planted at the data folder's lock name is set aside, so the one-copy lock holds.
TEST_F(OutputSafetyTest, AFolderPlantedAtTheLockIsSetAside) {
    fs::remove(dataDir_ / "melvane.lock");
    fs::create_directories(dataDir_ / "melvane.lock");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((dataDir_ / "melvane.lock").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(runScript("wait 1\n", 5), 0) << stderr_;
    EXPECT_NE(stderr_.find("was not the game's; moved to melvane.lock.set-aside-1"),
              std::string::npos)
        << stderr_;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dataDir_ / "melvane.lock")));
    EXPECT_TRUE(fs::is_directory(dataDir_ / "melvane.lock.set-aside-1"));
    EXPECT_EQ(stderr_.find("without the one-copy lock"), std::string::npos) << stderr_;
}

// A recording whose script would write more files than a replay may is refused before the
// replay starts; the byte cap holds at write time.
TEST_F(OutputSafetyTest, AReplaysOutputsAreCapped) {
    ASSERT_EQ(runScript("wait 1\n", 5, {"--record", "rec"}), 0) << stderr_;
    std::string script = "seed 5\n";
    for (uint64_t i = 0; i <= kMaxReplayFiles; ++i) {
        script += "dump d" + std::to_string(i) + ".json\n";
    }
    std::ofstream(dir_ / "rec" / "script.txt", std::ios::trunc) << script;
    EXPECT_EQ(run({"--replay", "rec", "--cache-dir", "cache", "--out", "out"}), 2);
    EXPECT_NE(stderr_.find("a replay writes at most " + std::to_string(kMaxReplayFiles)),
              std::string::npos)
        << stderr_;
    EXPECT_TRUE(!fs::exists(dir_ / "out") || fs::is_empty(dir_ / "out"));

    OutputBudget budget;
    std::string error;
    EXPECT_TRUE(budget.take(kMaxReplayBytes - 10, error));
    EXPECT_FALSE(budget.take(11, error));
    EXPECT_NE(error.find("MiB"), std::string::npos);
    EXPECT_TRUE(budget.take(10, error));
    for (uint64_t i = 2; i < kMaxReplayFiles; ++i) EXPECT_TRUE(budget.take(0, error));
    EXPECT_FALSE(budget.take(0, error));
}

// `dump -` to a pipe nobody reads blocks the game; the first stop signal still ends it cleanly.
TEST_F(OutputSafetyTest, TheFirstStopSignalEndsARunBlockedOnItsOutput) {
    GameProcess game(dir_, {"--headless", "--data-dir", "data", "--cache-dir", "cache", "--seed",
                            "5", "--script", "-"});
    game.send("wait 1\n");
    for (int i = 0; i < 1000; ++i) game.send("dump -\n");  // some 500 kB of dumps
    // Half a pipe's 64 KiB waiting: the game blocks there or soon after (a pipe of one-page
    // pieces is full at some 32 KiB of short lines). The bound only turns a hang into a failure.
    constexpr int kHalfAPipe = 32 * 1024;
    const int out = game.outputFd();
    int waiting = 0;
    for (int i = 0; i < 6000 && waiting < kHalfAPipe; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::ioctl(out, FIONREAD, &waiting);
    }
    ASSERT_GE(waiting, kHalfAPipe) << "the dumps never filled the pipe";
    game.signal(SIGTERM);
    EXPECT_EQ(game.wait(), 0);
    EXPECT_NE(readFile("stderr.txt").find("stopped by SIGTERM"), std::string::npos)
        << readFile("stderr.txt");
}

}  // namespace
}  // namespace melvane::testing
