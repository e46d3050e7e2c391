// Running the built game as a separate process.
#include "MelvaneRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/storage/DataFolderLock.h"

namespace melvane::testing {

namespace {
// Starts the built game in two ways. MelvaneRun::run goes through the shell, waits for the end and
// picks up the output from files, which suits runs whose input is known in advance; runScript
// writes a script file and builds on it. GameProcess forks and keeps pipes to the game's input and
// output, so that a test can talk to it or signal it while it plays. Both run in the test's folder
// with the user cache redirected there, and the remaining functions read back what a run left
// behind.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            // A single quote cannot be escaped inside single quotes, so the string is closed, an
            // escaped quote added and the string reopened: a'b becomes 'a'\''b'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}
}  // namespace

void MelvaneRun::SetUp() {
    // Skipping comes before dir_ is set, so TearDown finds it empty and removes nothing.
    if (!fs::exists(fs::path(MELVANE_BINARY_DIR) / "melvane")) {
        GTEST_SKIP() << "build/melvane is not built";
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("melvane_run_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    dataDir_ = dir_ / "data";
}

void MelvaneRun::TearDown() {
    // After a failure the folder stays, with its scripts, dumps and captured output, for whoever
    // looks into it.
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
}

int MelvaneRun::run(const std::vector<std::string>& args) {
    // A run without --cache-dir (a replay, say) unpacks into the test's folder, not the user's.
    std::string command = "cd " + quote(dir_.string()) +
                          " && XDG_CACHE_HOME=" + quote((dir_ / "cache-home").string()) + " " +
                          quote(std::string(MELVANE_BINARY_DIR) + "/melvane");
    for (const auto& a : args) command += " " + quote(a);
    command += " >stdout.txt 2>stderr.txt";
    int status = std::system(command.c_str());
    // Each run overwrites these two files, so stdout_ and stderr_ describe the latest run only.
    stdout_ = readFile("stdout.txt");
    stderr_ = readFile("stderr.txt");
    // -1 stands for a command that did not exit normally, which no real exit status can be
    // mistaken for.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int MelvaneRun::runScript(const std::string& script, uint64_t seed,
                          const std::vector<std::string>& extra) {
    // The counter gives each script of a test its own file, so earlier ones are still there after
    // a failure.
    std::string name = "script" + std::to_string(++scripts_) + ".txt";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the game opens it.
    std::ofstream(dir_ / name) << script;
    std::vector<std::string> args{"--headless",         "--data-dir", "data",
                                  "--cache-dir",        "cache",      "--seed",
                                  std::to_string(seed), "--script",   name};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
}

// A missing file and an empty one both give an empty string.
std::string MelvaneRun::readFile(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

nlohmann::json MelvaneRun::readJson(const std::string& name) const {
    std::string text = readFile(name);
    if (text.empty()) return nullptr;
    // With exceptions off, malformed text gives a discarded value instead of throwing. A missing
    // or empty file has already been returned as null above.
    return nlohmann::json::parse(text, nullptr, false);
}

std::map<std::string, std::string> MelvaneRun::dataFiles() const {
    std::map<std::string, std::string> files;
    if (!fs::exists(dataDir_)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dataDir_)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        // Keyed by the path inside the data folder with the full contents as value, so comparing
        // two maps notices added, removed and changed files alike.
        files[fs::relative(entry.path(), dataDir_).string()] = s.str();
    }
    return files;
}

std::map<std::string, std::string> savedFiles(const fs::path& dir) {
    std::map<std::string, std::string> files;
    if (!fs::exists(dir)) return files;
    // Unlike dataFiles this looks at the top level only and keys by bare file name.
    for (const auto& entry : fs::directory_iterator(dir)) {
        // The lock a running game holds is no saved state.
        if (!entry.is_regular_file() ||
            entry.path().filename() == engine::DataFolderLock::kFileName) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        files[entry.path().filename().string()] = s.str();
    }
    return files;
}

nlohmann::json slotsOf(const nlohmann::json& dump) {
    // A null or malformed dump, or one taken outside the game, gives an empty array, so callers
    // can check the size without testing for each of these.
    if (dump.is_object() && dump.contains("game") && dump["game"].is_object()) {
        return dump["game"]["slots"];
    }
    return nlohmann::json::array();
}

GameProcess::GameProcess(const fs::path& dir, const std::vector<std::string>& args,
                         Options options) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        int err = ::open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        // The copies on 0, 1 and 2 are what the game uses. If it also kept in[1], the write end of
        // its own input, it would never see that input end.
        for (int fd : {in[0], in[1], out[0], out[1], err}) close(fd);
        // Ignored signals stay ignored across exec, so they are put back to their defaults and the
        // game does not depend on how the test runner was started.
        for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXFSZ}) ::signal(s, SIG_DFL);
        if (options.fileSizeLimit != RLIM_INFINITY) {
            struct rlimit limit {
                options.fileSizeLimit, options.fileSizeLimit
            };
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // _exit ends the child without running the exit handlers or flushing the buffers it copied
        // from the test process.
        if (chdir(dir.c_str()) != 0) _exit(127);
        ::setenv("XDG_CACHE_HOME", (dir / "cache-home").c_str(), 1);
        std::vector<std::string> argv{std::string(MELVANE_BINARY_DIR) + "/melvane"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargs;
        // The pointers refer to the strings in argv, so they are taken only after the last
        // insertion, and argv must live until execv, which wants the list closed by a null.
        for (auto& a : argv) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        execv(cargs[0], cargs.data());
        _exit(127);
    }
    close(in[0]);
    // The parent must drop its own copy of the write end, or line() would never reach end of file
    // after the game exits.
    close(out[1]);
    to_ = in[1];
    from_ = fdopen(out[0], "r");
    // Closing the read end leaves the game writing to a pipe with no reader.
    if (options.closedOutput) {
        std::fclose(from_);
        from_ = nullptr;
    }
}

GameProcess::~GameProcess() {
    if (to_ >= 0) close(to_);
    if (from_) std::fclose(from_);
    if (pid_ > 0 && !waited_) {
        // A game that was never waited for is killed and then reaped, so a test that stops early
        // leaves no process behind.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void GameProcess::send(const std::string& text) {
    ASSERT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::string GameProcess::line() {
    std::string text;
    // Blocks until a newline or the end of the output. The newline is dropped, so an empty line
    // and the end of output look the same to the caller.
    for (int c; from_ && (c = std::fgetc(from_)) != EOF && c != '\n';) {
        text += static_cast<char>(c);
    }
    return text;
}

int GameProcess::outputFd() const {
    return from_ ? fileno(from_) : -1;
}

void GameProcess::signal(int s) {
    kill(pid_, s);
}

int GameProcess::wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    // Tells the destructor that the process is already reaped, so it does not signal an id the
    // system may have given to another process.
    waited_ = true;
    // A death by signal is reported the way shells do it: SIGKILL, number 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int GameProcess::finish() {
    // Closing the pipe is how the game learns that its input has ended. to_ then becomes -1 so
    // that the destructor does not close the same number again.
    if (to_ >= 0) close(to_);
    to_ = -1;
    return wait();
}

}  // namespace melvane::testing
