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

/// build/melvane headless on `dir`/data with its standard input a pipe of ours.
class Game {
public:
    /// `closedOutput`: its standard output is a pipe nobody reads. `fileLimit`: RLIMIT_FSIZE.
    Game(const fs::path& dir, bool closedOutput = false, rlim_t fileLimit = RLIM_INFINITY) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int err = ::open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            for (int fd : {in[0], in[1], out[0], out[1], err}) close(fd);
            // As a shell would start it: nothing ignored or blocked that the game did not ask.
            for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXFSZ}) ::signal(s, SIG_DFL);
            if (fileLimit != RLIM_INFINITY) {
                struct rlimit limit {
                    fileLimit, fileLimit
                };
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (chdir(dir.c_str()) != 0) _exit(127);
            std::string program = std::string(MELVANE_BINARY_DIR) + "/melvane";
            std::vector<char*> argv;
            for (const char* a : {program.c_str(), "--headless", "--data-dir", "data",
                                  "--cache-dir", "cache", "--script", "-"}) {
                argv.push_back(const_cast<char*>(a));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = fdopen(out[0], "r");
        if (closedOutput) {
            std::fclose(from_);
            from_ = nullptr;
        }
    }
    ~Game() {
        if (to_ >= 0) close(to_);
        if (from_) std::fclose(from_);
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void send(const std::string& text) {
        ASSERT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    std::string line() {
        std::string text;
        for (int c; from_ && (c = std::fgetc(from_)) != EOF && c != '\n';) {
            text += static_cast<char>(c);
        }
        return text;
    }
    void signal(int s) { kill(pid_, s); }
    /// The exit status, or 128 + the signal that killed it.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    FILE* from_ = nullptr;
    bool waited_ = false;
};

class StopSignalTest : public MelvaneRun {};

TEST_F(StopSignalTest, AStopSignalEndsTheGameAsItsCloseButtonDoes) {
    const std::pair<int, const char*> stops[] = {
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [s, name] : stops) {
        SCOPED_TRACE(name);
        fs::remove_all(dataDir_);
        fs::create_directories(dataDir_);
        Game game(dir_);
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
        Game game(dir_, true);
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
        // to a normal end instead of dying of SIGXFSZ at its first save.
        Game game(dir_, false, 16);
        game.send("seed 3\nwait 2\ndump -\n");
        EXPECT_NE(game.line(), "");
        game.send("quit\n");
        EXPECT_EQ(game.wait(), 0);
        // Not even the log fits (it is a file under the same limit): its writes fail too.
        EXPECT_LE(fs::file_size(dir_ / "stderr.txt"), 16u);
    }
}

}  // namespace
}  // namespace melvane::testing
