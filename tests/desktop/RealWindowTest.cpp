// The real window: the game under Xvfb, played with the real pointer through xdotool. An egg
// is hatched by a click and the bee is dragged onto the first flight marker; the saved layout
// must show it flying. Skips when Xvfb or xdotool is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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
        char buf[32] = {};
        ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        if (n <= 0) return false;
        display_ = ":" + std::to_string(std::atoi(buf));
        return true;
    }

    int xdotool(const std::string& args) {
        std::string command = "DISPLAY=" + display_ + " xdotool " + args + " >/dev/null 2>&1";
        return std::system(command.c_str());
    }

    // Waits until `name` holds a JSON document (the game writes it while it runs).
    json awaitJson(const std::string& name, std::chrono::seconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            json j = readJson(name);
            if (j.is_object()) return j;
            std::this_thread::sleep_for(100ms);
        }
        return nullptr;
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

    pid_t xvfb_ = -1, game_ = -1;
    std::string display_;
};

TEST_F(RealWindowTest, ClickHatchesAnEggAndADragSendsTheBeeFlying) {
    if (!haveTool("Xvfb") || !haveTool("xdotool")) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed: the real-window test needs both";
    }
    ASSERT_TRUE(startXvfb()) << readFile("xvfb.txt");

    // The script only writes dumps at known moments, so the test can see where things are;
    // everything the player does goes through the real pointer.
    // tick.json tells the game's own time, so the test waits for simulated seconds whatever the
    // machine's load. A window does not wait for the unpacking as a headless run does, so on a
    // loaded machine the board comes later than its 13 s: 30 s leaves room for the first egg.
    std::string watch = "wait 30\ndump board.json\n";
    for (int i = 0; i < 2400; ++i) watch += "wait 0.25\ndump tick.json\n";
    std::ofstream(dir_ / "watch.txt") << watch;
    game_ =
        spawn({std::string(MELVANE_BINARY_DIR) + "/melvane", "--data-dir", "data", "--cache-dir",
               "cache", "--seed", "3", "--size", "1024x768", "--script", "watch.txt"},
              {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy", windowAsanOptions()}, dir_.string(),
              (dir_ / "game.txt").string());
    ASSERT_EQ(xdotool("search --sync --onlyvisible --name Melvane"), 0);

    json board = awaitJson("board.json", 180s);
    ASSERT_TRUE(board.is_object()) << readFile("game.txt");
    ASSERT_EQ(board["scene"], "PlayArea") << readFile("game.txt");
    json egg;
    for (const auto& slot : slotsOf(board)) {
        if (slot["plateTag"] == 1 && slot["occupantTag"] == 0 && slot["visible"] == true) {
            egg = slot;
            break;
        }
    }
    ASSERT_FALSE(egg.is_null()) << "no egg on the board after 30 s";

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

    // SIGTERM reaches the game as the same quit event as closing the window.
    kill(game_, SIGTERM);
    int status = 0;
    waitpid(game_, &status, 0);
    game_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile("game.txt");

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

}  // namespace
}  // namespace melvane::testing
