// The hostile-environment drill: the real program on a machine that works against it. Links
// planted where the game writes, no home folder, two copies on one data folder, lost and absurd
// saved files, a folder or a fifo where a file should be, saves that fail half-way, bytes that
// are not UTF-8. Each case starts from a busy saved state (250000 coins, level 3) and checks
// what the player sees, that no progress and nobody else's file was lost, that nothing crashed
// or hung, and that nothing was written outside the data and cache folders.
//
// MELVANE_DRILL_BINARY=/path/to/melvane runs the same table against another build (to measure
// an older one); the table is printed at the end of the run.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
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

namespace {

namespace fs = std::filesystem;
using drills::DrillFolder;
using nlohmann::json;
using testsupport::readText;
using testsupport::writeText;

// The busy state holds 250000 coins and the runs buy a few bees: anything under this is
// progress gone, not spent.
constexpr double kProgressFloor = 200000;
constexpr int kStartLevel = 3;
// A normal run takes under a second (some seconds with the sanitizers); one that has not ended
// after this, even on a machine busy with parallel builds, is stuck.
constexpr auto kHangTimeout = std::chrono::seconds(drills::kSanitized ? 300 : 90);

std::string binary() {
    if (const char* other = std::getenv("MELVANE_DRILL_BINARY"); other && *other) return other;
    return std::string(MELVANE_BINARY_DIR) + "/melvane";
}

/// One case's machine: the data folder the game is pointed at, a home and a working folder of
/// its own, and a folder of somebody else's files that links point into.
struct World {
    std::string root, data, home, cwd, elsewhere;
    std::string drill;  // the drill's own scripts, dumps and logs
    /// Folders the game may write in (the data folder and its cache): left out of the check.
    std::vector<std::string> ownFolders;
};

void copyBusyState(const std::string& dir) {
    fs::create_directories(dir);
    for (const char* name : {"savedgamedata.plist", "savedgamedata.plist.bak", "keyvalues.plist",
                             "keyvalues.plist.bak"}) {
        if (fs::exists(drills::busyTemplate() + name))
            fs::copy_file(drills::busyTemplate() + name, dir + name);
    }
}

struct Run {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // the whole environment of the run
    std::string cwd;
    std::optional<rlim_t> fileSizeLimit;
    std::optional<uid_t> user;  // run as this account (needs root)
    int input = -1;             // standard input, when the run reads its script from it
};

struct Ended {
    int status = -1;  // exit status, -1 when ended by a signal
    int signal = 0;
    bool hung = false;
    std::string output;

    /// Status 1 with a line naming a file whose changes are not on file: a session that could
    /// not keep its progress says so, which is no crash.
    bool unsaved() const {
        return status == 1 && output.find("could not be saved") != std::string::npos;
    }
    bool crashed() const {
        return signal != 0 || hung || (status != 0 && status != 2 && status != 3 && !unsaved());
    }
};

pid_t launch(const Run& run, const std::string& log) {
    pid_t child = ::fork();
    if (child != 0) return child;
    if (run.input >= 0) ::dup2(run.input, 0);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    if (!run.cwd.empty() && ::chdir(run.cwd.c_str()) != 0) ::_exit(126);
    if (run.fileSizeLimit) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
        struct rlimit limit = {*run.fileSizeLimit, *run.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (run.user &&
        (::setgroups(0, nullptr) != 0 || ::setgid(*run.user) != 0 || ::setuid(*run.user) != 0)) {
        ::_exit(125);
    }
    std::vector<std::string> env;
    for (const auto& [k, v] : run.env) env.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = binary();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

Ended finish(pid_t child, const std::string& log) {
    Ended ended;
    const auto deadline = std::chrono::steady_clock::now() + kHangTimeout;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ended.hung = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended.hung && WIFEXITED(status)) ended.status = WEXITSTATUS(status);
    if (!ended.hung && WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    ended.output = readText(log);
    return ended;
}

/// The environment of a plain desktop session in this world.
std::map<std::string, std::string> desktopEnv(const World& w) {
    return {{"HOME", w.home}, {"PATH", "/usr/bin:/bin"}};
}

/// A headless run that waits for the board, buys `purchases` bees with the quick-buy button
/// (each a save of both files), plays `seconds` more and dumps its state to `dump`.
Run headless(const World& w, const std::string& dump, int purchases = 2, int seconds = 2) {
    const std::string script = w.drill + "script-" + std::to_string(purchases) + "-" +
                               std::to_string(seconds) + "-" + fs::path(dump).stem().string() +
                               ".txt";
    std::string text = "wait 15\n";
    for (int i = 0; i < purchases; ++i) text += "tap 873.8 643.594\nwait 1\n";
    writeText(script, text + "wait " + std::to_string(seconds) + "\ndump " + dump + "\nquit\n");
    Run run;
    run.args = {"--headless", "--data-dir", w.data, "--seed", "7", "--script", script};
    run.env = desktopEnv(w);
    run.cwd = w.cwd;
    return run;
}

Ended play(const World& w, const Run& run) {
    static std::atomic<int> logs{0};
    const std::string log = w.drill + "run-" + std::to_string(logs++) + ".log";
    return finish(launch(run, log), log);
}

std::optional<json> dumpOf(const std::string& path) {
    if (!fs::exists(path)) return std::nullopt;
    json d = json::parse(readText(path), nullptr, false);
    if (d.is_discarded() || !d.contains("saved")) return std::nullopt;
    return d;
}

double coinsOf(const json& d) {
    return d["saved"]["coins"].get<double>();
}

/// Everything under `root` but the given folders: kind, size and content of each entry.
std::map<std::string, std::string> snapshot(const std::string& root,
                                            const std::vector<std::string>& skip) {
    std::map<std::string, std::string> seen;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it);
         it.increment(ec)) {
        const std::string path = it->path().string();
        bool skipped = false;
        for (const auto& s : skip) {
            if (!s.empty() && (path + "/").rfind(s, 0) == 0) skipped = true;
        }
        if (skipped) {
            if (skipped && it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
            continue;
        }
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        // A folder's own size changes with its entries, which are listed themselves.
        std::string what = std::to_string(st.st_mode);
        if (!S_ISDIR(st.st_mode)) what += ":" + std::to_string(st.st_size);
        if (S_ISLNK(st.st_mode)) what += ":" + fs::read_symlink(path, ec).string();
        if (S_ISREG(st.st_mode) && st.st_size < (1 << 20)) what += ":" + readText(path);
        seen[path] = what;
    }
    return seen;
}

std::vector<std::string> changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
    std::vector<std::string> changed;
    for (const auto& [path, what] : after) {
        auto it = before.find(path);
        if (it == before.end() || it->second != what) changed.push_back(path);
    }
    for (const auto& [path, what] : before) {
        if (!after.count(path)) changed.push_back(path + " (gone)");
    }
    return changed;
}

/// Some saved-game file anywhere in the world (live, backup or set aside) still holds the
/// starting progress.
bool progressSurvives(const std::string& root) {
    const bool tell = std::getenv("MELVANE_DRILL_TELL") != nullptr;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it);
         it.increment(ec)) {
        if (it->path().filename().string().rfind("savedgamedata.plist", 0) != 0) continue;
        if (!it->is_regular_file() || it->is_symlink() || it->file_size() > (1 << 20)) continue;
        auto dict = engine::parsePlist(readText(it->path().string()));
        if (!dict) continue;
        auto score = dict->find("score");
        if (score == dict->end()) continue;
        if (auto n = score->second.number(); n && *n >= kProgressFloor) {
            if (tell) std::printf("progress survives in %s\n", it->path().c_str());
            return true;
        }
    }
    return false;
}

/// The first line of a run's output that speaks of storage, start-up or the data folder, with
/// the case's own folder left out of the paths.
std::string keyLine(const Ended& e, const World& w) {
    std::istringstream in(e.output);
    std::string line;
    while (std::getline(in, line)) {
        for (size_t at; (at = line.find(w.root)) != std::string::npos;) {
            line.erase(at, w.root.size());
        }
        for (const char* word : {"melvane:", "storage:", "terminate", "what():"}) {
            if (line.find(word) != std::string::npos) {
                return line.size() > 110 ? line.substr(0, 107) + "..." : line;
            }
        }
    }
    return "";
}

std::string describe(const Ended& e) {
    if (e.hung) return "hung (killed after " + std::to_string(kHangTimeout.count()) + " s)";
    if (e.signal) return std::string("killed by ") + ::strsignal(e.signal);
    return "exit " + std::to_string(e.status);
}

/// What one case found.
struct Row {
    std::string seen;                  // what the player sees
    bool lost = false;                 // progress, or somebody else's file, is gone
    bool crashed = false;              // a run died, hung or aborted
    std::vector<std::string> outside;  // written outside the data and cache folders
    std::string problem;  // why the behaviour is not the one required; empty when it is
    std::string output;   // of the last run
};

Row rowSaying(std::string seen, std::string problem = "") {
    Row row;
    row.seen = std::move(seen);
    row.problem = std::move(problem);
    return row;
}

/// The plain course of most cases: one or more starts on the planted folder, then a check.
Row startsAndCheck(World& w, int starts, const std::function<std::string(const json*)>& check,
                   const Run* custom = nullptr) {
    Row row;
    const auto before = snapshot(w.root, w.ownFolders);
    const std::string dump = w.drill + "dump.json";
    Ended last;
    for (int i = 0; i < starts; ++i) {
        fs::remove(dump);
        last = play(w, custom ? *custom : headless(w, dump));
        row.crashed = row.crashed || last.crashed();
    }
    std::optional<json> d = dumpOf(dump);
    row.outside = changes(before, snapshot(w.root, w.ownFolders));
    row.lost = !progressSurvives(w.root);
    row.seen = describe(last);
    row.output = last.output;
    if (d) {
        row.seen +=
            ", " + std::to_string(static_cast<long long>(coinsOf(*d))) +
            " coins, a level-1 bee costs " +
            std::to_string(static_cast<long long>((*d)["saved"]["prices"][0].get<double>()));
    }
    if (const std::string line = keyLine(last, w); !line.empty()) row.seen += "; " + line;
    row.problem = check(d ? &*d : nullptr);
    // Progress that survives only in a file the game no longer reads is lost to the player.
    row.lost = row.lost || row.problem.rfind("coins read", 0) == 0 || row.problem == "level lost";
    return row;
}

std::string expectProgress(const json* d) {
    if (!d) return "no dump";
    if (coinsOf(*d) < kProgressFloor) return "coins read " + std::to_string(coinsOf(*d));
    if ((*d)["saved"]["level"].get<int>() < kStartLevel) return "level lost";
    return "";
}

/// A saved file the game cannot read is never saved over: the player is told, in the window's
/// message box (logged headless), that the session's progress cannot be kept, and a session
/// that changed it ends with status 1.
Row toldProgressCannotBeKept(Row row) {
    if (row.output.find("message box: Melvane: Melvane cannot read its saved file") ==
            std::string::npos ||
        row.output.find("cannot be kept") == std::string::npos) {
        row.problem += (row.problem.empty() ? "" : "; ") + std::string("the player was not told");
    }
    return row;
}

void plantLinks(const World& w, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        const std::string victim = w.elsewhere + "victim-" + name;
        writeText(victim, "somebody else's file\n");
        ::symlink(victim.c_str(), (w.data + name).c_str());
    }
}

struct Case {
    const char* name;
    const char* hostile;  // what the machine does
    std::function<Row(World&)> run;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"linksAtTemporaryNames",
         "links at every temporary name the saves ever used point at other files",
         [](World& w) {
             plantLinks(w, {"savedgamedata.plist.tmp", "keyvalues.plist.tmp",
                            "savedgamedata.plist.bak.tmp", "keyvalues.plist.bak.tmp"});
             Row row = startsAndCheck(w, 2, expectProgress);
             for (const auto& entry : fs::directory_iterator(w.elsewhere)) {
                 if (readText(entry.path().string()) != "somebody else's file\n") row.lost = true;
             }
             return row;
         }},
        {"linkAtTheSavedFile",
         "savedgamedata.plist is a link to another user's file; the progress is in .bak",
         [](World& w) {
             fs::rename(w.data + "savedgamedata.plist", w.data + "savedgamedata.plist.bak");
             plantLinks(w, {"savedgamedata.plist"});
             Row row = toldProgressCannotBeKept(startsAndCheck(w, 2, expectProgress));
             if (readText(w.elsewhere + "victim-savedgamedata.plist") != "somebody else's file\n") {
                 row.lost = true;
             }
             return row;
         }},
        {"danglingLink", "keyvalues.plist is a link to nowhere; the store is in .bak",
         [](World& w) {
             fs::rename(w.data + "keyvalues.plist", w.data + "keyvalues.plist.bak");
             ::symlink("/nonexistent/melvane/keyvalues.plist",
                       (w.data + "keyvalues.plist").c_str());
             return toldProgressCannotBeKept(startsAndCheck(w, 2, [&w](const json* d) {
                 if (!fs::is_symlink(w.data + "keyvalues.plist")) return std::string("link moved");
                 if (d && (*d)["saved"]["level"].get<int>() != kStartLevel) {
                     return std::string("level not read from the backup");
                 }
                 return expectProgress(d);
             }));
         }},
        {"linkAtTheBackup",
         "the live file is damaged and its .bak is a link to another player's richer save",
         [](World& w) {
             const std::string victim = w.elsewhere + "their.plist";
             writeText(victim,
                       "<plist version=\"1.0\"><dict><key>score</key><real>999999999</real>"
                       "</dict></plist>\n");
             fs::remove(w.data + "savedgamedata.plist.bak");
             ::symlink(victim.c_str(), (w.data + "savedgamedata.plist.bak").c_str());
             writeText(w.data + "savedgamedata.plist", "<plist><dict><key>sc");
             Row row = startsAndCheck(w, 1, [](const json* d) {
                 if (d && coinsOf(*d) >= 999999999) return std::string("read the linked file");
                 return d ? std::string() : std::string("no dump");
             });
             row.lost = readText(victim).find("999999999") == std::string::npos;
             return row;
         }},
        {"folderAtTheSavedFile", "a folder holding a file sits where savedgamedata.plist should be",
         [](World& w) {
             fs::rename(w.data + "savedgamedata.plist", w.data + "savedgamedata.plist.bak");
             fs::create_directories(w.data + "savedgamedata.plist");
             writeText(w.data + "savedgamedata.plist/notes.txt", "mine\n");
             return toldProgressCannotBeKept(startsAndCheck(w, 2, [&w](const json* d) {
                 if (readText(w.data + "savedgamedata.plist/notes.txt") != "mine\n") {
                     return std::string("the folder was moved or emptied");
                 }
                 return expectProgress(d);
             }));
         }},
        {"fifoAtTheStore", "a fifo sits where keyvalues.plist should be",
         [](World& w) {
             fs::rename(w.data + "keyvalues.plist", w.data + "keyvalues.plist.bak");
             ::mkfifo((w.data + "keyvalues.plist").c_str(), 0644);
             return toldProgressCannotBeKept(startsAndCheck(w, 1, [&w](const json* d) {
                 if (!fs::is_fifo(w.data + "keyvalues.plist")) return std::string("fifo moved");
                 return expectProgress(d);
             }));
         }},
        {"damagedTwice", "the saved game is damaged, the game starts, it is damaged again",
         [](World& w) {
             writeText(w.data + "savedgamedata.plist", "first damage");
             Run run = headless(w, w.drill + "dump.json");
             play(w, run);
             writeText(w.data + "savedgamedata.plist", "second damage");
             Row row = startsAndCheck(w, 1, expectProgress);
             bool firstKept = false;
             for (const auto& entry : fs::directory_iterator(w.data)) {
                 if (entry.is_regular_file() && readText(entry.path().string()) == "first damage") {
                     firstKept = true;
                 }
             }
             if (!firstKept) {
                 row.lost = true;
                 row.problem += "the first damaged copy was overwritten";
             }
             return row;
         }},
        {"sparse200GB", "savedgamedata.plist is a sparse file of 200 GB",
         [](World& w) {
             ::truncate((w.data + "savedgamedata.plist").c_str(), 200LL << 30);
             return startsAndCheck(w, 2, expectProgress);
         }},
        {"savedGameLost", "savedgamedata.plist and its .bak are gone, the store is intact",
         [](World& w) {
             fs::remove(w.data + "savedgamedata.plist");
             fs::remove(w.data + "savedgamedata.plist.bak");
             Row row = startsAndCheck(w, 1, [](const json* d) {
                 if (!d) return std::string("no dump");
                 const auto prices = (*d)["saved"]["prices"];
                 for (size_t i = 0; i < prices.size(); ++i) {
                     if (prices[i].get<double>() == 0)
                         return "bees of level " + std::to_string(i + 1) + " are free";
                 }
                 return std::string();
             });
             row.lost = false;  // the drill itself removed the progress
             return row;
         }},
        {"onePriceDamaged", "the price of level 3 reads \"lots\"",
         [](World& w) {
             std::string text = readText(w.data + "savedgamedata.plist");
             const std::string key = "<key>3_bee_price</key>";
             const size_t at = text.find(key);
             const size_t open = text.find('>', at + key.size()) + 1;
             text.replace(open, text.find('<', open) - open, "lots");
             writeText(w.data + "savedgamedata.plist", text);
             return startsAndCheck(w, 1, [](const json* d) {
                 if (!d) return std::string("no dump");
                 if ((*d)["saved"]["prices"][2].get<double>() == 0)
                     return std::string("level 3 is free");
                 return expectProgress(d);
             });
         }},
        {"notUtf8", "a string in the store holds bytes that are not UTF-8; the run dumps",
         [](World& w) {
             std::string text = readText(w.data + "keyvalues.plist");
             text.insert(text.find("<dict>") + 6, "<key>note</key><string>\xff\xfe hive</string>");
             writeText(w.data + "keyvalues.plist", text);
             return startsAndCheck(w, 1, expectProgress);
         }},
        {"diskFullThenDamage",
         "the data folder's disk fills up (saves fail half-way), then the live saved game is "
         "damaged in place",
         [](World& w) {
             drills::TinyDisk disk;
             if (!disk.mounted()) return rowSaying("skipped: cannot mount here: " + disk.why());
             fs::remove_all(w.data);
             copyBusyState(disk.dir());
             w.data = disk.dir();
             w.ownFolders.push_back(w.root + "cache/");
             auto onTinyDisk = [&w](const std::string& dump) {
                 Run run = headless(w, dump);
                 run.args.insert(run.args.end(), {"--cache-dir", w.root + "cache/"});
                 return run;
             };
             play(w, onTinyDisk(w.drill + "before.json"));
             disk.fill();
             play(w, onTinyDisk(w.drill + "full.json"));
             disk.unfill();
             // Damage in place: the same inode gets garbage, as a stray write would.
             const int fd = ::open((w.data + "savedgamedata.plist").c_str(), O_WRONLY);
             const std::string garbage(4096, '#');
             if (fd >= 0) {
                 (void)!::write(fd, garbage.data(), garbage.size());
                 ::close(fd);
             }
             const Run last = onTinyDisk(w.drill + "dump.json");
             Row row = startsAndCheck(w, 1, expectProgress, &last);
             // The disk is not in the case's folder: what the next start shows is the measure.
             row.lost = row.problem.rfind("coins read", 0) == 0 || row.problem == "level lost";
             return row;
         }},
        {"linkAtTheLockFile", "melvane.lock is a link to another file",
         [](World& w) {
             plantLinks(w, {"melvane.lock"});
             Row row = startsAndCheck(w, 1, expectProgress);
             if (readText(w.elsewhere + "victim-melvane.lock") != "somebody else's file\n") {
                 row.lost = true;
             }
             return row;
         }},
        {"relativeXdgDataHome",
         "XDG_DATA_HOME=rel (relative); the progress lies in ./rel/melvane from an earlier run",
         [](World& w) {
             const std::string relative = w.cwd + "rel/melvane/";
             fs::remove_all(w.data);
             copyBusyState(relative);
             // The folder the game uses now, and the one an older build used.
             w.ownFolders.push_back(w.home + ".local/");
             w.ownFolders.push_back(relative);
             Run run = headless(w, w.drill + "dump.json");
             run.args = {"--headless", "--seed", "7", "--script", run.args.back()};
             run.env["XDG_DATA_HOME"] = "rel";
             Row row = startsAndCheck(
                 w, 2,
                 [&relative](const json* d) {
                     if (!d) return std::string("no dump");
                     return drills::filesProblem(relative);
                 },
                 &run);
             return row;
         }},
        {"noHome",
         "no HOME, no XDG_DATA_HOME, an account without a home; earlier saves in ./melvane",
         [](World& w) {
             if (::geteuid() != 0)
                 return rowSaying("skipped: needs root to become a homeless account");
             fs::remove_all(w.data);
             copyBusyState(w.cwd + "melvane/");
             fs::permissions(w.root, fs::perms::all);
             for (auto& e : fs::recursive_directory_iterator(w.root)) {
                 fs::permissions(e.path(), fs::perms::all);
             }
             Run run = headless(w, w.drill + "dump.json");
             run.args = {"--headless", "--seed", "7", "--script", run.args.back()};
             run.env = {{"PATH", "/usr/bin:/bin"}};
             run.user = 54321;  // no entry in the user database
             w.ownFolders = {w.drill};
             Row row = startsAndCheck(
                 w, 2, [](const json*) { return std::string(); }, &run);
             const Ended again = play(w, run);
             if (again.status != 2 || again.output.find("--data-dir") == std::string::npos) {
                 row.problem = "not refused with a line naming --data-dir";
             }
             return row;
         }},
        {"twoCopiesAtOnce",
         "two copies start on one data folder and are both running at once (three rounds)",
         [](World& w) {
             Row row;
             const auto before = snapshot(w.root, w.ownFolders);
             int refused = 0, bothPlayed = 0;
             for (int round = 0; round < 3; ++round) {
                 // Each copy reads its script from a pipe held here. Both get only the first
                 // line, which they read before taking the lock; the one that holds the folder
                 // then waits for the rest, so it is still running however late the other
                 // starts. It gets the rest only once the other has ended.
                 std::vector<std::string> dumps = {w.drill + "a.json", w.drill + "b.json"};
                 std::vector<Run> runs = {headless(w, dumps[0], 2), headless(w, dumps[1], 1)};
                 std::vector<pid_t> pids;
                 std::vector<std::string> logs;
                 std::vector<int> writers;
                 std::vector<std::string> scripts;
                 for (size_t i = 0; i < 2; ++i) {
                     int input[2];
                     // Close-on-exec, so that neither copy holds its own or the other's
                     // writing end open.
                     if (::pipe2(input, O_CLOEXEC) != 0) return rowSaying("", "no pipe");
                     fs::remove(dumps[i]);
                     scripts.push_back(readText(runs[i].args.back()));
                     runs[i].args.back() = "-";
                     runs[i].input = input[0];
                     logs.push_back(w.drill + "copy-" + std::to_string(round) + "-" +
                                    std::to_string(i) + ".log");
                     pids.push_back(launch(runs[i], logs[i]));
                     ::close(input[0]);
                     writers.push_back(input[1]);
                 }
                 // A copy that has died early must not take the drill with it.
                 const auto writeAll = [](int fd, const std::string& text) {
                     const auto old = ::signal(SIGPIPE, SIG_IGN);
                     for (size_t at = 0; at < text.size();) {
                         const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
                         if (n <= 0) break;
                         at += static_cast<size_t>(n);
                     }
                     ::signal(SIGPIPE, old);
                 };
                 const auto firstLine = [&](size_t i) { return scripts[i].find('\n') + 1; };
                 for (size_t i = 0; i < 2; ++i)
                     writeAll(writers[i], scripts[i].substr(0, firstLine(i)));
                 // The first copy to end, before the other has any more of its script.
                 int firstStatus = 0;
                 const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                 std::optional<size_t> first;
                 while (!first && std::chrono::steady_clock::now() < deadline) {
                     for (size_t i = 0; i < 2 && !first; ++i) {
                         if (::waitpid(pids[i], &firstStatus, WNOHANG) == pids[i]) first = i;
                     }
                     if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                 }
                 std::vector<Ended> ended(2);
                 if (!first) {
                     for (size_t i = 0; i < 2; ++i) {
                         ::kill(pids[i], SIGKILL);
                         ::waitpid(pids[i], nullptr, 0);
                         ::close(writers[i]);
                         ended[i].signal = SIGKILL;
                         ended[i].output = readText(logs[i]);
                     }
                     // Both waiting for more script: each took the folder as its own.
                     row.problem = "neither copy ended within 60 s in round " +
                                   std::to_string(round + 1) +
                                   ": both went on as holders of the folder";
                     row.seen = describe(ended[0]) + " and " + describe(ended[1]);
                     break;
                 }
                 const size_t holder = 1 - *first;
                 ::close(writers[*first]);
                 writeAll(writers[holder], scripts[holder].substr(firstLine(holder)));
                 ::close(writers[holder]);
                 ended[holder] = finish(pids[holder], logs[holder]);
                 if (WIFEXITED(firstStatus)) ended[*first].status = WEXITSTATUS(firstStatus);
                 if (WIFSIGNALED(firstStatus)) ended[*first].signal = WTERMSIG(firstStatus);
                 ended[*first].output = readText(logs[*first]);
                 if (ended[*first].status == 3) {
                     const std::string& out = ended[*first].output;
                     const size_t at = out.find("already running");
                     if (at == std::string::npos ||
                         out.find("already running", at + 1) != std::string::npos)
                         row.problem =
                             "refused without one line saying the game is already running";
                 }
                 int played = 0;
                 for (size_t i = 0; i < 2; ++i) {
                     row.crashed = row.crashed || ended[i].crashed();
                     if (ended[i].status == 3) ++refused;
                     if (ended[i].status == 0) ++played;
                 }
                 if (played == 2) {
                     ++bothPlayed;
                     // Each copy showed its player its own progress; the folder holds one.
                     const auto a = dumpOf(dumps[0]), b = dumpOf(dumps[1]);
                     if (a && b && (*a)["saved"] != (*b)["saved"]) row.lost = true;
                 }
                 if (round == 2) {
                     row.seen = describe(ended[0]) + " and " + describe(ended[1]);
                     for (const auto& e : ended) {
                         if (const std::string line = keyLine(e, w); !line.empty())
                             row.seen += "; " + line;
                     }
                 }
             }
             row.seen += " (" + std::to_string(bothPlayed) + " of 3 rounds both played)";
             row.outside = changes(before, snapshot(w.root, w.ownFolders));
             if (refused != 3 && row.problem.empty())
                 row.problem =
                     "the second copy was refused in " + std::to_string(refused) + " of 3 rounds";
             row.lost = row.lost || !progressSurvives(w.root);
             return row;
         }},
    };
    return table;
}

struct Result {
    std::string name, hostile;
    Row row;
};
std::vector<Result>& results() {
    static std::vector<Result> all;
    return all;
}

// Prints the table once every case of this process has run.
class TablePrinter : public ::testing::Environment {
public:
    void TearDown() override {
        if (results().empty()) return;
        int lost = 0, crashed = 0, outside = 0, wrong = 0;
        std::printf(
            "\n| case | the machine | what the player sees | lost | crashed | written outside |\n"
            "|---|---|---|---|---|---|\n");
        for (const auto& r : results()) {
            lost += r.row.lost;
            crashed += r.row.crashed;
            outside += !r.row.outside.empty();
            wrong += !r.row.problem.empty();
            std::printf("| %s | %s | %s%s | %s | %s | %s |\n", r.name.c_str(), r.hostile.c_str(),
                        r.row.seen.c_str(),
                        r.row.problem.empty() ? "" : (" (wrong: " + r.row.problem + ")").c_str(),
                        r.row.lost ? "yes" : "no", r.row.crashed ? "yes" : "no",
                        r.row.outside.empty() ? "no" : "yes");
        }
        std::printf(
            "\n%zu cases tried: %d lost data, %d crashed or hung, %d wrote outside, %d "
            "behaved wrongly\n",
            results().size(), lost, crashed, outside, wrong);
    }
};
const auto* const kPrinter = ::testing::AddGlobalTestEnvironment(new TablePrinter);

class HostileEnvironmentDrill : public ::testing::TestWithParam<size_t> {};

TEST_P(HostileEnvironmentDrill, NothingIsLostNothingCrashesNothingIsWrittenElsewhere) {
    ASSERT_TRUE(fs::exists(binary())) << binary();
    const Case& c = cases()[GetParam()];
    DrillFolder folder;
    World w;
    w.root = folder.path();
    w.data = w.root + "data/";
    w.home = w.root + "home/";
    w.cwd = w.root + "cwd/";
    w.elsewhere = w.root + "elsewhere/";
    w.drill = w.root + "drill/";
    for (const auto& dir : {w.home, w.cwd, w.elsewhere, w.drill}) fs::create_directories(dir);
    copyBusyState(w.data);
    // The data folder and the default cache folder in this world's home.
    w.ownFolders = {w.data, w.home + ".cache/", w.drill};
    const Row row = c.run(w);
    results().push_back({c.name, c.hostile, row});
    std::printf("%s: %s\n", c.name, row.seen.c_str());
    EXPECT_FALSE(row.lost);
    EXPECT_FALSE(row.crashed);
    for (const auto& path : row.outside) ADD_FAILURE() << "written outside: " << path;
    EXPECT_EQ(row.problem, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileEnvironmentDrill,
                         ::testing::Range<size_t>(0, cases().size()),
                         [](const auto& info) { return std::string(cases()[info.param].name); });

}  // namespace
