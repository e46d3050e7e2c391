// Runs the built build/melvane in a fresh folder of its own and reads what it wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdio>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace melvane::testing {

namespace fs = std::filesystem;

/// A temporary folder holding the run's data dir, cache dir, scripts and outputs.
class MelvaneRun : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Runs melvane with `args` (paths relative to the folder); the exit status.
    int run(const std::vector<std::string>& args);
    /// Writes `script` to a file and runs it headless on this folder's data and cache dirs,
    /// with --seed `seed`, plus `extra` arguments.
    int runScript(const std::string& script, uint64_t seed = 7,
                  const std::vector<std::string>& extra = {});
    nlohmann::json readJson(const std::string& name) const;
    std::string readFile(const std::string& name) const;
    /// Name and content of every file under the data dir.
    std::map<std::string, std::string> dataFiles() const;

    fs::path dir_;
    fs::path dataDir_;
    std::string stdout_, stderr_;
    int scripts_ = 0;
};

/// build/melvane started in `dir` with `args`, as a shell would start it (no signal ignored),
/// its standard input a pipe of ours, its standard output another, its standard error in
/// `dir`/stderr.txt and its default cache in `dir`/cache-home.
class GameProcess {
public:
    struct Options {
        bool closedOutput = false;             ///< nobody reads its standard output
        rlim_t fileSizeLimit = RLIM_INFINITY;  ///< RLIMIT_FSIZE of the game, in bytes
    };
    GameProcess(const fs::path& dir, const std::vector<std::string>& args, Options options);
    GameProcess(const fs::path& dir, const std::vector<std::string>& args)
        : GameProcess(dir, args, Options{}) {}
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    void send(const std::string& text);
    /// One line of standard output ("" at its end).
    std::string line();
    /// The read end of its standard output (-1 with closedOutput), to see how much waits there.
    int outputFd() const;
    void signal(int s);
    /// The exit status, or 128 + the signal that ended it.
    int wait();
    /// Ends the input, then waits.
    int finish();

private:
    pid_t pid_ = -1;
    int to_ = -1;
    FILE* from_ = nullptr;
    bool waited_ = false;
};

/// Name and content of the plain files at the top of `dir`: the saved game, without the
/// unpacked cache and the data folder's lock.
std::map<std::string, std::string> savedFiles(const fs::path& dir);

/// The slot entries of a dump's "game.slots", or an empty array.
nlohmann::json slotsOf(const nlohmann::json& dump);

}  // namespace melvane::testing
