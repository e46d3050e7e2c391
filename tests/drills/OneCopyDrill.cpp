// The one-copy drill: a copy of the built game plays on a data folder while the machine works
// against its lock (the lock file removed as `find ~ -empty -delete` would, a hard link to it
// from `cp -al` of the folder, a folder at its name, a file system without locks or without
// free inodes: faults injected into the game's real system calls), and a second copy starts on
// the same folder. Each case checks that two copies never both play where a lock can be held,
// that the second start never sweeps away a temporary of the running copy (one of that shape is
// planted while it runs), and that the next start finds what the running copy saved last.
// Where no lock can be held at all, both play and each says once, in the log and in a message
// box, that a second copy could not be kept out.
//
// MELVANE_DRILL_BINARY=/path/to/melvane runs the same table against another build (to measure
// an older one); the table is printed at the end of the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "DrillSupport.h"
#include "support/FaultInjection.h"

namespace {

namespace fs = std::filesystem;
using drills::DrillFolder;
using nlohmann::json;
using testsupport::readText;
using testsupport::writeText;

// A normal run takes some seconds; one that has not ended after this, even on a busy machine,
// is stuck.
constexpr auto kHangBound = std::chrono::seconds(drills::kSanitized ? 300 : 120);
// The quick-buy button, in design units.
const std::string kBuy = "tap 873.8 643.594\n";
// A temporary of the running copy's shape: a start that sweeps removes it.
constexpr const char* kPlanted = "savedgamedata.plist.tmp-inuse1";

std::string binary() {
    if (const char* other = std::getenv("MELVANE_DRILL_BINARY"); other && *other) return other;
    return std::string(MELVANE_BINARY_DIR) + "/melvane";
}

struct World {
    std::string root, data, home, drill;
    std::unique_ptr<testsupport::FaultInjection> faults;

    std::map<std::string, std::string> env() const {
        std::map<std::string, std::string> e = {{"HOME", home}, {"PATH", "/usr/bin:/bin"}};
        if (faults) e.merge(faults->environment());
        return e;
    }
};

/// A run of the game, its script on a pipe of ours: it plays what it was given so far and
/// waits for more, holding the folder as long as the pipe is open.
class Copy {
public:
    Copy(const World& w, const std::string& name) : log_(w.drill + name + ".log") {
        int input[2];
        if (::pipe2(input, O_CLOEXEC) != 0) std::abort();
        std::vector<std::string> args = {binary(), "--headless", "--data-dir", w.data,
                                         "--seed", "7",          "--script",   "-"};
        std::vector<std::string> env;
        for (const auto& [k, v] : w.env()) env.push_back(k + "=" + v);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(input[0], 0);
            const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            if (::chdir(w.drill.c_str()) != 0) ::_exit(126);
            std::vector<char*> argv, envp;
            for (auto& a : args) argv.push_back(a.data());
            for (auto& e : env) envp.push_back(e.data());
            argv.push_back(nullptr);
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(input[0]);
        to_ = input[1];
    }
    ~Copy() {
        if (to_ >= 0) ::close(to_);
        if (pid_ > 0 && !ended()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    void send(const std::string& text) {
        const auto old = ::signal(SIGPIPE, SIG_IGN);  // a copy that ended must not end the drill
        for (size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(to_, text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        ::signal(SIGPIPE, old);
    }
    /// True once `file` exists, false when the copy ended first (or after the outer bound).
    bool waitFor(const std::string& file) {
        const auto end = std::chrono::steady_clock::now() + kHangBound;
        while (!fs::exists(file)) {
            if (ended() || std::chrono::steady_clock::now() > end) return fs::exists(file);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    /// Ends the script and waits: the exit status, or 128 + the signal.
    int finish() {
        if (to_ >= 0) ::close(to_);
        to_ = -1;
        const auto end = std::chrono::steady_clock::now() + kHangBound;
        while (!ended()) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &raw_, 0);
                status_ = 128 + SIGKILL;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }
    std::string output() const { return readText(log_); }

private:
    bool ended() {
        if (status_ != -1) return true;
        if (::waitpid(pid_, &raw_, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(raw_) ? WEXITSTATUS(raw_) : 128 + WTERMSIG(raw_);
        return true;
    }
    std::string log_;
    pid_t pid_ = -1;
    int to_ = -1;
    int raw_ = 0;
    int status_ = -1;
};

std::optional<json> dumpOf(const std::string& path) {
    if (!fs::exists(path)) return std::nullopt;
    json d = json::parse(readText(path), nullptr, false);
    if (d.is_discarded() || !d.contains("saved")) return std::nullopt;
    return d;
}

/// Lines of the storage's own that hold `what` (the message box's echo left out).
size_t saidInLog(const std::string& log, const std::string& what) {
    std::istringstream in(log);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) {
        n += line.rfind("storage: ", 0) == 0 && line.find(what) != std::string::npos;
    }
    return n;
}

struct Case {
    const char* name;
    const char* machine;
    /// Before the first copy starts (the faults of both copies are set here).
    std::function<void(World&)> before;
    /// While the first copy runs, before the second starts.
    std::function<void(World&)> meanwhile;
    /// No lock can be held at all: both copies play, and each says so once.
    bool unguarded = false;
    /// Needs faults injected into the game's system calls (not in the sanitizer trees).
    bool injects = false;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"lockRemoved", "melvane.lock removed while the game runs (find ~ -empty -delete)",
         [](World&) {}, [](World& w) { fs::remove(w.data + "melvane.lock"); }},
        {"hardLinkedLock",
         "the folder copied with cp -al while the game runs: the lock file has a "
         "second name",
         [](World&) {},
         [](World& w) {
             const std::string copy = w.root + "copy/";
             ASSERT_EQ(std::system(("cp -al " + w.data + " " + copy).c_str()), 0);
         }},
        {"folderAtLock", "a folder (with a file in it) sits at melvane.lock",
         [](World& w) {
             fs::create_directories(w.data + "melvane.lock");
             writeText(w.data + "melvane.lock/notes.txt", "mine\n");
         },
         [](World&) {}},
        {"noInodes", "no free inodes: creating melvane.lock fails with ENOSPC",
         [](World& w) { w.faults->fail("create", "ENOSPC", -1, w.data + "melvane.lock"); },
         [](World&) {}, false, true},
        {"noLocks", "no locks on the file system: flock fails with ENOLCK (as on some NFS)",
         [](World& w) {
             // The folder's own lock as well as the file's.
             w.faults->fail("flock", "ENOLCK", -1, w.data.substr(0, w.data.size() - 1) + "*");
         },
         [](World&) {}, true, true},
    };
    return table;
}

struct Row {
    std::string seen;
    std::string problem;
};
std::vector<std::pair<const Case*, Row>>& results() {
    static std::vector<std::pair<const Case*, Row>> all;
    return all;
}

class TablePrinter : public ::testing::Environment {
public:
    void TearDown() override {
        if (results().empty()) return;
        std::printf("\n| case | the machine | what happens | as required |\n|---|---|---|---|\n");
        for (const auto& [c, row] : results()) {
            std::printf("| %s | %s | %s | %s |\n", c->name, c->machine, row.seen.c_str(),
                        row.problem.empty() ? "yes" : ("no: " + row.problem).c_str());
        }
    }
};
const auto* const kPrinter = ::testing::AddGlobalTestEnvironment(new TablePrinter);

Row runCase(const Case& c, World& w) {
    Row row;
    auto wrong = [&row](const std::string& what) {
        if (!row.problem.empty()) row.problem += "; ";
        row.problem += what;
    };
    c.before(w);
    Copy first(w, "first");
    first.send("wait 15\n" + kBuy + "wait 1\ndump " + w.drill + "first-1.json\n");
    if (!first.waitFor(w.drill + "first-1.json")) {
        wrong("the first copy did not play: " + first.output().substr(0, 300));
        return row;
    }
    c.meanwhile(w);
    if (::testing::Test::HasFatalFailure()) return row;
    writeText(w.data + kPlanted, "the first copy's save in the making\n");
    struct stat lockBefore {};
    ::lstat((w.data + "melvane.lock").c_str(), &lockBefore);

    // The second start, while the first still runs.
    int secondStatus;
    std::string secondLog;
    {
        Copy second(w, "second");
        second.send("wait 15\n" + kBuy + kBuy + "wait 1\ndump " + w.drill + "second.json\nquit\n");
        secondStatus = second.finish();
        secondLog = second.output();
    }
    const bool planted = fs::exists(w.data + kPlanted);
    struct stat lockAfter {};
    ::lstat((w.data + "melvane.lock").c_str(), &lockAfter);

    first.send(kBuy + "wait 1\n" + kBuy + "wait 2\ndump " + w.drill + "first-2.json\nquit\n");
    const int firstStatus = first.finish();
    const std::string firstLog = first.output();
    const auto last = dumpOf(w.drill + "first-2.json");

    // A library that failed nothing would make the case pass for nothing.
    if (c.injects && w.faults->hits().empty()) wrong("no fault was injected");
    // What the next start reads.
    w.faults->set("");
    std::optional<double> onFile;
    if (auto saved = engine::parsePlist(readText(w.data + "savedgamedata.plist"))) {
        if (auto score = saved->find("score"); score != saved->end())
            onFile = score->second.number();
    }

    const bool bothPlayed = firstStatus == 0 && secondStatus == 0;
    row.seen = "first exit " + std::to_string(firstStatus) + ", second exit " +
               std::to_string(secondStatus) + (bothPlayed ? " (both played)" : "") +
               (planted ? "" : ", the planted temporary swept by the second start");
    if (last && onFile) {
        const auto shown = static_cast<long long>(last->at("saved").at("coins").get<double>());
        const auto kept = static_cast<long long>(*onFile);
        row.seen += ", first showed " + std::to_string(shown) + " coins, " + std::to_string(kept) +
                    " on file";
        if (!c.unguarded && kept != shown) wrong("the first copy's progress is not on file");
    } else {
        wrong("no dump of the first copy, or no coins on file");
    }
    if (!planted) wrong("the second start swept the running copy's temporary");
    if (firstStatus != 0) wrong("the first copy ended with " + std::to_string(firstStatus));
    if (c.unguarded) {
        const std::string says = "could not be kept out";
        if (saidInLog(firstLog, says) != 1 || saidInLog(secondLog, says) != 1) {
            wrong("a copy did not say once in its log that a second copy could not be kept out");
        }
        size_t boxes = 0;
        if (last) {
            for (const auto& box : last->at("messageBoxes")) {
                boxes += box.at("message").get<std::string>().find(says) != std::string::npos;
            }
        }
        if (boxes != 1) wrong(std::to_string(boxes) + " message boxes say so, not one");
        row.seen += ", " + std::to_string(boxes) + " message box";
    } else {
        if (bothPlayed) wrong("two copies played on one folder");
        if (secondStatus != 3) wrong("the second start was not refused as already running");
        if (lockAfter.st_ino != lockBefore.st_ino) {
            row.seen += ", melvane.lock replaced by the second start";
            if (lockBefore.st_ino != 0) wrong("the second start replaced the held lock file");
        }
    }
    if (std::string(c.name) == "lockRemoved" &&
        firstLog.find(
            "melvane.lock was removed or replaced while the game ran; it is ours again") ==
            std::string::npos) {
        wrong("the running copy did not take its lock file's name again");
    }
    if (std::string(c.name) == "folderAtLock") {
        bool kept = false;
        for (const auto& entry : fs::directory_iterator(w.data)) {
            const std::string notes = entry.path().string() + "/notes.txt";
            if (entry.is_directory() && fs::exists(notes) && readText(notes) == "mine\n") {
                kept = true;
            }
        }
        if (!kept) wrong("the folder at melvane.lock was not kept");
    }
    return row;
}

class OneCopyDrill : public ::testing::TestWithParam<size_t> {};

TEST_P(OneCopyDrill, NeverTwoCopiesWhereALockCanBeHeld) {
    ASSERT_TRUE(fs::exists(binary())) << binary();
    const Case& c = cases()[GetParam()];
    if (const std::string why = testsupport::FaultInjection::skipReason();
        c.injects && !why.empty()) {
        GTEST_SKIP() << why;
    }
    DrillFolder folder;
    World w;
    w.root = folder.path();
    w.data = w.root + "data/";
    w.home = w.root + "home/";
    w.drill = w.root + "drill/";
    for (const auto& dir : {w.data, w.home, w.drill}) fs::create_directories(dir);
    for (const char* name : {"savedgamedata.plist", "savedgamedata.plist.bak", "keyvalues.plist",
                             "keyvalues.plist.bak"}) {
        fs::copy_file(drills::busyTemplate() + name, w.data + name);
    }
    w.faults = std::make_unique<testsupport::FaultInjection>(w.drill);
    const Row row = runCase(c, w);
    results().push_back({&c, row});
    std::printf("%s: %s\n", c.name, row.seen.c_str());
    EXPECT_EQ(row.problem, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, OneCopyDrill, ::testing::Range<size_t>(0, cases().size()),
                         [](const auto& info) { return std::string(cases()[info.param].name); });

}  // namespace
