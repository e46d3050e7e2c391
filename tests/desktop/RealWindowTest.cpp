// The real window: the game under Xvfb, played with the real pointer through xdotool. An egg
// is hatched by a click and the bee is dragged onto the first flight marker; the saved layout
// must show it flying. A longer session is recorded and its replay must end the same way.
// Skips when Xvfb or xdotool is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "MelvaneRun.h"
#include "engine/storage/PropertyList.h"

namespace melvane::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts a program with `env` added; returns its pid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& dir, const std::string& output, int stdoutFd = -1) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        FILE* out = std::fopen(output.c_str(), "w");
        if (out) {
            dup2(fileno(out), 2);
            dup2(stdoutFd >= 0 ? stdoutFd : fileno(out), 1);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// In the sanitizer build the window's system libraries (X11, D-Bus, the GL driver, some of them
// unloaded before exit) leave allocations LeakSanitizer reports and cannot match by name. Leak
// checking is off for this one process; address and undefined-behaviour checks stay on.
std::string windowAsanOptions() {
    const char* given = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (given ? given : "") + ":detect_leaks=0";
}

class RealWindowTest : public MelvaneRun {
protected:
    void TearDown() override {
        if (game_ > 0) {
            kill(game_, SIGKILL);
            waitpid(game_, nullptr, 0);
        }
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
        MelvaneRun::TearDown();
    }

    // Xvfb picks a free display itself and writes its number to the pipe.
    bool startXvfb() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        xvfb_ =
            spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                  {}, dir_.string(), (dir_ / "xvfb.txt").string(), fds[1]);
        close(fds[1]);
        // The number ends with a newline; a signal may cut the wait short, and the server
        // stops if it finds the pipe closed before it could write.
        std::string number;
        char c = 0;
        for (;;) {
            ssize_t n = read(fds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }

    // The first window `xdotool search` finds with `query`, "" when none.
    std::string windowId(const std::string& query) {
        std::string command = "DISPLAY=" + display_ + " xdotool search " + query + " 2>/dev/null";
        FILE* out = popen(command.c_str(), "r");
        if (!out) return "";
        char line[64] = {};
        const bool found = std::fgets(line, sizeof line, out) != nullptr;
        pclose(out);
        return found ? std::to_string(std::atol(line)) : "";
    }

    int xdotool(const std::string& args) {
        std::string command = "DISPLAY=" + display_ + " xdotool " + args + " >/dev/null 2>&1";
        return std::system(command.c_str());
    }

    // Simulated seconds of the running game, from its latest tick.json (0 before the first).
    double gameTime() {
        for (int attempt = 0; attempt < 50; ++attempt) {
            json tick = readJson("tick.json");  // may be caught half written: read again
            if (tick.is_object()) return tick["time"].get<double>();
            std::this_thread::sleep_for(20ms);
        }
        return 0.0;
    }

    bool awaitGameTime(double seconds, std::chrono::seconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (gameTime() >= seconds) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    // Design units (origin bottom-left) to pixels of the 1024 x 768 window.
    static std::string pixels(const json& screen) {
        int x = static_cast<int>(screen[0].get<double>() + 0.5);
        int y = 768 - static_cast<int>(screen[1].get<double>() + 0.5);
        return std::to_string(x) + " " + std::to_string(y);
    }

    // The latest dump the running game wrote to tick.json.
    json tick() {
        for (int attempt = 0; attempt < 50; ++attempt) {
            json t = readJson("tick.json");  // may be caught half written: read again
            if (t.is_object()) return t;
            std::this_thread::sleep_for(20ms);
        }
        return nullptr;
    }

    // Waits, for at most `gameSeconds` of the game's own time, until `done` holds for a dump.
    template <typename Done>
    json awaitDump(Done done, double gameSeconds, const char* what) {
        const double until = gameTime() + gameSeconds;
        const auto wallLimit = std::chrono::steady_clock::now() + 300s;
        while (std::chrono::steady_clock::now() < wallLimit) {
            json t = tick();
            if (t.is_object() && done(t)) return t;
            if (t.is_object() && t["time"].get<double>() > until) break;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the game never showed " << what;
        return nullptr;
    }

    void pause(double gameSeconds) {
        ASSERT_TRUE(awaitGameTime(gameTime() + gameSeconds, 120s)) << "the game stopped";
    }

    void click(const json& screen) {
        ASSERT_EQ(xdotool("mousemove " + pixels(screen) + " click 1"), 0);
    }

    // Presses at `from`, moves through a few points as a hand would, and lets go at `to`.
    void drag(const json& from, const json& to) {
        ASSERT_EQ(xdotool("mousemove " + pixels(from) + " mousedown 1"), 0);
        std::this_thread::sleep_for(100ms);
        double x0 = from[0], y0 = from[1], x1 = to[0], y1 = to[1];
        for (int i = 1; i <= 8; ++i) {
            json p = json::array({x0 + (x1 - x0) * i / 8.0, y0 + (y1 - y0) * i / 8.0});
            xdotool("mousemove " + pixels(p));
            std::this_thread::sleep_for(30ms);
        }
        ASSERT_EQ(xdotool("mouseup 1"), 0);
    }

    // Starts the game in the window on data/ and cache/ with a script that only writes
    // tick.json (the whole dump, four times a simulated second), plus `extra` arguments.
    void startGame(const std::vector<std::string>& extra) {
        std::string watch;
        for (int i = 0; i < 4 * 60 * 20; ++i) watch += "wait 0.25\ndump tick.json\n";
        std::ofstream(dir_ / "watch.txt") << watch;
        std::vector<std::string> argv{std::string(MELVANE_BINARY_DIR) + "/melvane",
                                      "--data-dir",
                                      "data",
                                      "--cache-dir",
                                      "cache",
                                      "--size",
                                      "1024x768",
                                      "--script",
                                      "watch.txt"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::vector<std::string> env{"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy",
                                     windowAsanOptions()};
        if (!renderer_.empty()) env.push_back("SDL_RENDER_DRIVER=" + renderer_);
        game_ = spawn(argv, env, dir_.string(), (dir_ / "game.txt").string());
        // Searched again rather than with --sync: a search can fail outright when a window of
        // the starting game comes and goes while it looks, which a loaded machine makes likely.
        const auto until = std::chrono::steady_clock::now() + 180s;
        while (xdotool("search --onlyvisible --name Melvane") != 0) {
            siginfo_t ended{};  // looked at, not reaped: TearDown reaps it
            waitid(P_PID, static_cast<id_t>(game_), &ended, WEXITED | WNOHANG | WNOWAIT);
            ASSERT_EQ(ended.si_pid, 0) << "the game ended before its window showed:\n"
                                       << readFile("game.txt");
            ASSERT_LT(std::chrono::steady_clock::now(), until)
                << "no window after 180 s:\n"
                << readFile("game.txt") << readFile("xvfb.txt");
            std::this_thread::sleep_for(200ms);
        }
    }

    // SIGTERM reaches the game as the same quit event as closing the window.
    void quitGame() {
        kill(game_, SIGTERM);
        int status = 0;
        waitpid(game_, &status, 0);
        game_ = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile("game.txt");
    }

    pid_t xvfb_ = -1, game_ = -1;
    std::string display_;
    std::string renderer_;  // SDL's render driver; empty: the one SDL picks
};

// The same play with each of the renderers the game draws with: the software one, and the
// phone's GLES2 (Mesa under Xvfb).
class RealWindowRenderers : public RealWindowTest,
                            public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        RealWindowTest::SetUp();
        renderer_ = GetParam();
    }
    // The game says which renderer it drew with; a silent fall-back would leave this one
    // untested.
    void expectRenderer() {
        EXPECT_NE(readFile("game.txt")
                      .find(std::string("drawing with SDL's ") + GetParam() + " renderer"),
                  std::string::npos)
            << readFile("game.txt");
    }
};

std::vector<json> slotsWhere(const json& dump, bool (*test)(const json&)) {
    std::vector<json> found;
    for (const auto& slot : slotsOf(dump)) {
        if (test(slot)) found.push_back(slot);
    }
    return found;
}

bool isEgg(const json& slot) {
    return slot["plateTag"] == 1 && slot["occupantTag"] == 0 && slot["visible"] == true;
}

bool isBee(const json& slot) {
    return slot["plateTag"] == 1 && slot["occupantTag"].get<int>() >= 1;
}

TEST_P(RealWindowRenderers, ClickHatchesAnEggAndADragSendsTheBeeFlying) {
    if (!haveTool("Xvfb") || !haveTool("xdotool")) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed: the real-window test needs both";
    }
    ASSERT_TRUE(startXvfb()) << readFile("xvfb.txt");

    // The script only writes dumps (tick.json, with the game's own time), so the test can see
    // where things are; everything the player does goes through the real pointer. A window does
    // not wait for the unpacking as a headless run does, so on a loaded machine the board comes
    // later than its 13 s: the test waits for the first egg in simulated time, whatever the load.
    startGame({"--seed", "3"});
    if (HasFatalFailure()) return;
    json board = awaitDump([](const json& d) { return !slotsWhere(d, isEgg).empty(); }, 180,
                           "an egg on the board");
    ASSERT_TRUE(board.is_object()) << readFile("game.txt");
    json egg = slotsWhere(board, isEgg).front();

    std::string at = pixels(egg["screen"]);
    ASSERT_EQ(xdotool("mousemove " + at + " click 1"), 0);
    ASSERT_TRUE(awaitGameTime(gameTime() + 2.5, 60s)) << "the game stopped";  // locked for 1.6 s

    json marker = board["game"]["flightMarkers"][0];
    ASSERT_TRUE(marker.is_object());
    std::string to = pixels(marker["screen"]);
    ASSERT_EQ(xdotool("mousemove " + at + " mousedown 1"), 0);
    std::this_thread::sleep_for(100ms);
    // Through a few points on the way, as a hand would move.
    double x0 = egg["screen"][0], y0 = egg["screen"][1];
    double x1 = marker["screen"][0], y1 = marker["screen"][1];
    for (int i = 1; i <= 8; ++i) {
        json p = json::array({x0 + (x1 - x0) * i / 8.0, y0 + (y1 - y0) * i / 8.0});
        xdotool("mousemove " + pixels(p));
        std::this_thread::sleep_for(30ms);
    }
    ASSERT_EQ(xdotool("mouseup 1"), 0);
    ASSERT_TRUE(awaitGameTime(gameTime() + 1.0, 60s)) << "the game stopped";
    expectRenderer();

    quitGame();

    auto saved = engine::readPlistFile((dataDir_ / "keyvalues.plist").string());
    ASSERT_TRUE(saved) << "no saved layout";
    std::string slot =
        std::to_string(egg["row"].get<int>()) + "_" + std::to_string(egg["col"].get<int>());
    const engine::PlistValue* name = nullptr;
    if (auto it = saved->find("imageMove_" + slot + "_name"); it != saved->end()) {
        name = &it->second;
    }
    ASSERT_NE(name, nullptr);
    ASSERT_NE(name->string(), nullptr);
    EXPECT_EQ(*name->string(), "inmove") << readFile("game.txt");
    EXPECT_EQ(saved->at("beeMoveCount").number().value_or(-1), 1.0);
}

// Only a window that cannot be seen is in the background: unmapped, the game stops and holds
// its sounds until it is mapped again; with the keyboard focus on another window it plays on.
TEST_P(RealWindowRenderers, AHiddenWindowStopsTheGameAndFocusElsewhereDoesNot) {
    if (!haveTool("Xvfb") || !haveTool("xdotool")) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed: the real-window test needs both";
    }
    ASSERT_TRUE(startXvfb()) << readFile("xvfb.txt");
    startGame({"--seed", "3"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(awaitGameTime(1.0, 120s)) << readFile("game.txt");
    expectRenderer();
    const std::string window = windowId("--onlyvisible --name Melvane");
    ASSERT_FALSE(window.empty());

    // The root window takes the focus: nothing changes.
    ASSERT_EQ(xdotool("windowfocus --sync " + windowId("--maxdepth 0 --name ''")), 0);
    pause(1.0);
    EXPECT_EQ(tick()["audio"]["suspended"], false);

    ASSERT_EQ(xdotool("windowunmap --sync " + window), 0);
    // The script still runs in the background (its waits count the loop's frames), so the
    // dumps go on while the game's time stands.
    json hidden = awaitDump([](const json& d) { return d["audio"]["suspended"] == true; }, 5,
                            "the sounds held");
    ASSERT_TRUE(hidden.is_object()) << readFile("game.txt");
    EXPECT_EQ(hidden["animating"], false);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(gameTime(), hidden["time"].get<double>());

    ASSERT_EQ(xdotool("windowmap --sync " + window), 0);
    pause(1.0);
    EXPECT_EQ(tick()["audio"]["suspended"], false);
    quitGame();
    const std::string log = readFile("game.txt");
    EXPECT_NE(log.find("background: nothing drawn, sounds held, saves on the disk"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("foreground: drawing and sounds again"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Renderers, RealWindowRenderers,
                         ::testing::Values("software", "opengles2"));

// The X server going away under a running game (a logout): Xlib's I/O error handler takes the
// exit checkpoint, so the backups hold what the live files hold and no temporary is left, and
// the process says in its status and its log that the display was lost.
TEST_F(RealWindowTest, ALostDisplayTakesTheExitCheckpointFirst) {
    if (!haveTool("Xvfb") || !haveTool("xdotool")) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed: the real-window test needs both";
    }
    ASSERT_TRUE(startXvfb()) << readFile("xvfb.txt");
    startGame({"--seed", "5"});
    if (HasFatalFailure()) return;
    json board = awaitDump([](const json& d) { return !slotsWhere(d, isEgg).empty(); }, 180,
                           "an egg on the board");
    ASSERT_TRUE(board.is_object()) << readFile("game.txt");
    // Saves of both files, and checkpoints that leave a spare backup under a temporary name.
    click(slotsWhere(board, isEgg).front()["screen"]);
    pause(2.5);
    for (int i = 0; i < 3; ++i) {
        click(board["game"]["buttons"]["singleBeeBuy"]["screen"]);
        pause(1.5);
    }
    kill(xvfb_, SIGKILL);
    waitpid(xvfb_, nullptr, 0);
    xvfb_ = -1;
    int status = 0;
    ASSERT_EQ(waitpid(game_, &status, 0), game_);
    game_ = -1;
    const std::string log = readFile("game.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << log;
    EXPECT_NE(log.find("display lost (the X server went away): saving and closing"),
              std::string::npos)
        << log;
    for (const auto& entry : fs::directory_iterator(dataDir_)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
            << "a temporary is left: " << entry.path();
    }
    for (const char* name : {"savedgamedata.plist", "keyvalues.plist"}) {
        const std::string live = readFile("data/" + std::string(name));
        EXPECT_FALSE(live.empty()) << name;
        EXPECT_EQ(readFile("data/" + std::string(name) + ".bak"), live)
            << name << ": the backup is behind the live file";
    }
}

TEST_F(RealWindowTest, ARecordedWindowSessionReplaysHeadlessToTheSameFilesAndDump) {
    if (!haveTool("Xvfb") || !haveTool("xdotool") || !haveTool("xwininfo")) {
        GTEST_SKIP() << "Xvfb, xdotool or xwininfo is not installed: the real-window test needs "
                        "them";
    }
    ASSERT_TRUE(startXvfb()) << readFile("xvfb.txt");
    startGame({"--seed", "5", "--record", "rec", "--dump", "recorded.json"});
    if (HasFatalFailure()) return;

    // Three eggs are laid in the board's first 15 s.
    json board = awaitDump([](const json& d) { return slotsWhere(d, isEgg).size() >= 3; }, 120,
                           "three eggs");
    ASSERT_TRUE(board.is_object()) << readFile("game.txt");
    auto eggs = slotsWhere(board, isEgg);

    // Hatch: the second egg ever tapped opens the merge lesson, which is played through.
    click(eggs[0]["screen"]);
    pause(0.5);
    click(eggs[1]["screen"]);
    ASSERT_TRUE(awaitDump([](const json& d) { return d["popups"] == json::array({"HintOverlay"}); },
                          10, "the merge lesson")
                    .is_object());
    // The lesson lies on the play layer, squeezed to 0.8 about the middle of the screen.
    auto onScreen = [](double x, double y) { return json::array({512 + (x - 512) * 0.8, y}); };
    drag(onScreen(275, 384), onScreen(752, 384));
    pause(1.5);
    click(onScreen(947, 702));
    ASSERT_TRUE(
        awaitDump([](const json& d) { return d["popups"].empty(); }, 10, "the lesson closed")
            .is_object());
    click(eggs[2]["screen"]);
    json hatched =
        awaitDump([](const json& d) { return slotsWhere(d, isBee).size() == 3; }, 10, "three bees");
    ASSERT_TRUE(hatched.is_object());
    pause(2.0);  // a new bee cannot be picked for 1.6 s

    // Merge two bees of the same level.
    auto bees = slotsWhere(hatched, isBee);
    json a, b;
    for (std::size_t i = 0; i < bees.size() && a.is_null(); ++i) {
        for (std::size_t j = i + 1; j < bees.size(); ++j) {
            if (bees[i]["occupantTag"] == bees[j]["occupantTag"]) {
                a = bees[i];
                b = bees[j];
                break;
            }
        }
    }
    ASSERT_FALSE(a.is_null()) << "no two bees of one level";
    const int merged = b["occupantTag"].get<int>() + 1;
    drag(a["screen"], b["screen"]);
    const int bIndex = b["row"].get<int>() * 6 + b["col"].get<int>();
    json after =
        awaitDump([&](const json& d) { return slotsOf(d)[bIndex]["occupantTag"] == merged; }, 10,
                  "the merged bee");
    ASSERT_TRUE(after.is_object());
    pause(1.0);

    // Fly the merged bee.
    drag(b["screen"], after["game"]["flightMarkers"][0]["screen"]);
    ASSERT_TRUE(awaitDump([](const json& d) { return d["game"]["counters"]["beeMoveCount"] == 1; },
                          10, "the bee flying")
                    .is_object());

    // A video for the booster, closed with its button once it has paid.
    click(after["game"]["buttons"]["booster"]["screen"]);
    ASSERT_TRUE(awaitDump([](const json& d) { return d["ad"]["showing"] == true; }, 10, "the video")
                    .is_object());
    pause(5.5);
    click(json::array({964, 708}));
    ASSERT_TRUE(
        awaitDump([](const json& d) { return d["game"]["boosts"]["boosterRunning"] == true; }, 10,
                  "the booster running")
            .is_object());

    // Buy a bee once the honey pays for it.
    json rich = awaitDump(
        [](const json& d) { return d["saved"]["coins"].get<double>() >= d["saved"]["prices"][0]; },
        240, "coins for a bee");
    ASSERT_TRUE(rich.is_object());
    const std::size_t beesBefore = slotsWhere(rich, isBee).size();
    click(rich["game"]["buttons"]["singleBeeBuy"]["screen"]);
    ASSERT_TRUE(awaitDump([&](const json& d) { return slotsWhere(d, isBee).size() > beesBefore; },
                          10, "the bought bee")
                    .is_object());
    pause(1.0);

    // F12: a report in reports/, named in a box of its own that the player closes.
    ASSERT_EQ(xdotool("key F12"), 0);
    std::string box;
    for (auto until = std::chrono::steady_clock::now() + 120s;
         box.empty() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(100ms);
        // The box is the window named Melvane without the game's class.
        const std::string command = "DISPLAY=" + display_ +
                                    " xwininfo -root -tree 2>/dev/null | awk '/\"Melvane\": "
                                    "\\(\\)/{print $1}' | head -1";
        FILE* found = popen(command.c_str(), "r");
        char id[64] = {};
        if (found && fgets(id, sizeof id, found)) box = std::string(id, std::strcspn(id, "\n"));
        if (found) pclose(found);
    }
    ASSERT_FALSE(box.empty()) << "no box after F12:\n" << readFile("game.txt");
    ASSERT_EQ(xdotool("windowfocus --sync " + box + " key Return"), 0);
    quitGame();
    const std::string log = readFile("game.txt");
    const std::size_t wrote = log.find("report: wrote ");
    ASSERT_NE(wrote, std::string::npos) << log;
    std::vector<fs::path> reports;
    for (const auto& entry : fs::directory_iterator(dir_ / "data" / "reports")) {
        reports.push_back(entry.path());
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(log.find(reports[0].string(), wrote), std::string::npos) << log;
    EXPECT_NE(readFile("data/reports/" + reports[0].filename().string() + "/script.txt")
                  .find("(F12), window 1024x768"),
              std::string::npos);
    const std::string replay = "cd '" + dir_.string() + "' && '" + MELVANE_BINARY_DIR +
                               "/melvane' --replay '" + reports[0].string() +
                               "' --cache-dir cache >/dev/null 2>report-replay.txt";
    EXPECT_EQ(std::system(replay.c_str()), 0) << readFile("report-replay.txt");
    EXPECT_NE(readFile("report-replay.txt").find("replay: a report written at frame "),
              std::string::npos);

    std::string script = readFile("rec/script.txt");
    EXPECT_EQ(script.rfind("seed 5\n", 0), 0u);
    EXPECT_NE(script.find("\nunpacked\n"), std::string::npos);
    json recorded = readJson("recorded.json");
    ASSERT_TRUE(recorded.is_object());

    ASSERT_EQ(run({"--replay", "rec", "--data-dir", "replayed", "--dump", "replayed.json"}), 0)
        << stderr_;
    EXPECT_EQ(savedFiles(dir_ / "replayed"), savedFiles(dataDir_));
    EXPECT_EQ(readFile("replayed.json"), readFile("recorded.json"));
    EXPECT_EQ(readJson("replayed.json")["game"]["counters"]["beeMoveCount"], 1);
}

}  // namespace
}  // namespace melvane::testing
