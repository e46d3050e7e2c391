// Signals and a closed standard output, against the built program: a stop signal ends the game
// as its close button does, a closed pipe or a file-size limit is an error the game reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "MelvaneRun.h"
#include "engine/storage/FileUtils.h"

namespace melvane::testing {
namespace {

/// The game headless on the folder's data and cache, reading its script from us.
const std::vector<std::string> kScriptFromUs = {"--headless", "--data-dir", "data", "--cache-dir",
                                                "cache",      "--script",   "-"};

class StopSignalTest : public MelvaneRun {};

TEST_F(StopSignalTest, AStopSignalEndsTheGameAsItsCloseButtonDoes) {
    const std::pair<int, const char*> stops[] = {
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [s, name] : stops) {
        SCOPED_TRACE(name);
        fs::remove_all(dataDir_);
        fs::create_directories(dataDir_);
        GameProcess game(dir_, kScriptFromUs);
        // The dump answers once the game runs and then waits for its next command.
        game.send("seed 3\nwait 2\ndump -\n");
        ASSERT_NE(game.line(), "");
        game.signal(s);
        EXPECT_EQ(game.wait(), 0);
        const std::string log = readFile("stderr.txt");
        EXPECT_NE(log.find(std::string("stopped by ") + name + ": saving and closing"),
                  std::string::npos)
            << log;
        // The exit checkpoint ran: backups beside the saved files, no temporary left.
        for (const auto& entry : fs::directory_iterator(dataDir_)) {
            EXPECT_FALSE(engine::isExclusiveFileName(entry.path().filename().string()))
                << entry.path();
        }
        EXPECT_TRUE(fs::exists(dataDir_ / "savedgamedata.plist.bak"));
        EXPECT_TRUE(fs::exists(dataDir_ / "keyvalues.plist.bak"));
    }
}

TEST_F(StopSignalTest, AClosedOutputOrAFileSizeLimitIsAnErrorTheGameReports) {
    fs::create_directories(dataDir_);
    {
        GameProcess game(dir_, kScriptFromUs, {.closedOutput = true});
        game.send("seed 3\nframes 2\ndump -\nframes 2\n");
        EXPECT_EQ(game.wait(), 1);
        EXPECT_NE(readFile("stderr.txt").find("script:3: cannot write the dump to standard output"),
                  std::string::npos)
            << readFile("stderr.txt");
    }
    fs::remove_all(dataDir_);
    fs::create_directories(dataDir_);
    {
        // Every save is larger than this: each fails as on a full disk, and the game plays on
        // to its end instead of dying of SIGXFSZ at its first save. Its changes are not on
        // file then: status 1, never a success.
        GameProcess game(dir_, kScriptFromUs, {.fileSizeLimit = 16});
        game.send("seed 3\nwait 2\ndump -\n");
        EXPECT_NE(game.line(), "");
        game.send("quit\n");
        EXPECT_EQ(game.wait(), 1);
        // Not even the log fits (it is a file under the same limit): its writes fail too.
        EXPECT_LE(fs::file_size(dir_ / "stderr.txt"), 16u);
    }
}

}  // namespace
}  // namespace melvane::testing
