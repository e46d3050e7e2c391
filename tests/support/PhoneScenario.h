// What a phone does with the phone library, played against it by a test that stands in for
// SDL's Java side and the host activity: the library's SDL_main is started on a thread of its
// own with SDL's dummy video and audio drivers and handed a files folder; the test pushes
// SDL's finger events and lifecycle moments, as SDL's Android side does from the activity's
// thread, and looks at what a phone would: the scene, the saved files (read with Python's
// plistlib), the message box. A suite gives the Java side: the real JVM (tests/jni) or a few
// JNI calls answered in C++ where there is no JVM (tests/phone, also run under qemu). Every
// wait is for an event, with a generous bound that only turns a hang into a failure.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GameApp.h"
#include "PlayArea.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/media/Sprite.h"
#include "engine/storage/Storage.h"

namespace phonetest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Far longer than a start takes on a busy machine (the splash and the title take about 15 s
// of real time); only a hang reaches it.
constexpr auto kBound = 180s;

inline std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

// "key=value" lines of a saved property list, read by Python's plistlib.
inline std::string plistValues(const fs::path& file, const std::string& keys) {
    return run(
        "python3 -c 'import plistlib,sys\n"
        "d=plistlib.load(open(sys.argv[1],\"rb\"))\n"
        "for k in sys.argv[2].split():\n"
        "    print(k+\"=\"+repr(d.get(k)))' '" +
        file.string() + "' '" + keys + "' 2>&1");
}

class PhoneScenario : public ::testing::Test {
protected:
    // The Java side.
    /// Readies it; a suite without one skips the test here.
    virtual void setUpJavaSide() = 0;
    /// The files folder the system gives (null: none).
    virtual void giveFolder(const char* folder) = 0;
    /// Starts SDL_main on a thread of its own, as SDL's activity does.
    virtual void launchMain() = 0;
    /// SDL_main's result, or -1 when it did not return within `bound`.
    virtual int joinMain(std::chrono::milliseconds bound) = 0;
    /// "title: message" of each message box the system showed.
    virtual std::vector<std::string> messageBoxes() = 0;
    virtual void clearMessageBoxes() = 0;
    /// Waits until the game asked the host to unpack and the host's answer was delivered.
    virtual bool awaitUnpack() = 0;

    void SetUp() override {
        if (!std::filesystem::exists(std::string(MELVANE_TEST_CONTENT_DIR) + "/bg.png")) {
            GTEST_SKIP() << "content not built";
        }
        if (run("command -v python3").empty()) GTEST_SKIP() << "python3 is not installed";
        setUpJavaSide();
        if (IsSkipped() || HasFatalFailure()) return;
        ready_ = true;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        clearMessageBoxes();
    }
    void TearDown() override {
        if (!ready_) return;
        // A failed test must not leave the game running into the next one.
        if (running_) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            awaitMain();
        }
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_AUDIODRIVER");
    }

    void startMain() {
        launchMain();
        running_ = true;
    }
    int awaitMain() {
        const int result = joinMain(std::chrono::milliseconds(kBound));
        if (result != -1) running_ = false;
        return result;
    }

    /// Waits for a log line containing `needle`; false at the bound.
    bool awaitLog(const std::string& needle) {
        const auto end = std::chrono::steady_clock::now() + kBound;
        while (!log_.contains(needle)) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    /// Runs `task` on the game's thread at its next frame and waits for it: what the player
    /// would see, without reaching into the game from another thread.
    bool onGameThread(std::function<void()> task) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> future = done->get_future();
        engine::Director::instance().runOnMainThread([task = std::move(task), done] {
            task();
            done->set_value();
        });
        return future.wait_for(kBound) == std::future_status::ready;
    }
    /// The board, when it is the running scene (on the game's thread only).
    static PlayArea* board() {
        engine::Scene* scene = engine::Director::instance().getRunningScene();
        if (!scene) return nullptr;
        for (const auto& child : scene->getChildren()) {
            if (auto* play = dynamic_cast<PlayArea*>(child.get())) return play;
        }
        return nullptr;
    }
    /// Waits until the board is the running scene, its fade-in done; false at the bound.
    bool awaitBoard() {
        const auto end = std::chrono::steady_clock::now() + kBound;
        for (;;) {
            bool there = false;
            if (!onGameThread([&] {
                    there = board() != nullptr && !engine::Director::instance().isInTransition();
                })) {
                return false;
            }
            if (there) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(50ms);
        }
    }

    /// Pushes an SDL event from this thread, as SDL's Android side does from the activity's:
    /// the library's lifecycle watch answers it before the push returns.
    static void push(Uint32 type) {
        SDL_Event e{};
        e.type = type;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    /// A finger at view pixel (x, y) of the 1024 x 768 window; fingers come in 0..1.
    static void finger(Uint32 type, engine::Vec2 at) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = 7;
        e.tfinger.x = at.x / 1024.f;
        e.tfinger.y = at.y / 768.f;
        e.tfinger.pressure = 1.f;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    /// The level and plate of slot (row, col), on the game's thread.
    std::array<int, 2> slot(int row, int col) {
        std::array<int, 2> out{-1, -1};
        EXPECT_TRUE(onGameThread([&] {
            if (PlayArea* play = board()) {
                out = {play->imageMove[row][col]->getTag(), play->imageBlock[row][col]->getTag()};
            }
        }));
        return out;
    }
    /// Where slot (row, col) shows in the window, in view pixels.
    engine::Vec2 slotOnScreen(int row, int col) {
        engine::Vec2 at{};
        EXPECT_TRUE(onGameThread([&] {
            if (PlayArea* play = board()) {
                const engine::Sprite* bee = play->imageMove[row][col];
                at = engine::Director::instance().designToView(
                    play->convertToWorldSpace(bee->getPosition()));
            }
        }));
        return at;
    }

    void table(const char* step, const std::string& seen) {
        std::printf("| %-34s | %s |\n", step, seen.c_str());
    }

    void playAPhonesLife();
    void refuseWithoutAFolder();
    void refuseAFolderAnotherHolds();

    bool ready_ = false;
    bool running_ = false;
    engine::LogCapture log_;
};

// Two bees of level 1 at slots (0,0) and (0,1), as a player's saved game has them.
inline void plantTwoBees(const fs::path& folder) {
    std::ofstream out(folder / "keyvalues.plist");
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<plist version=\"1.0\">\n<dict>\n";
    for (const char* slot : {"0_0", "0_1"}) {
        out << "<key>imageMove_" << slot << "_tag</key><integer>1</integer>\n"
            << "<key>imageBlock_" << slot << "_tag</key><integer>1</integer>\n";
    }
    out << "</dict>\n</plist>\n";
}

inline void PhoneScenario::playAPhonesLife() {
    std::string pattern = (fs::temp_directory_path() / "melvane-phone-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    plantTwoBees(folder);
    giveFolder(folder.c_str());
    const char* merged =
        "imageMove_0_0_tag imageBlock_0_0_tag imageMove_0_1_tag "
        "imageBlock_0_1_tag lastBee";
    const std::string mergedValues =
        "imageMove_0_0_tag=0\nimageBlock_0_0_tag=0\nimageMove_0_1_tag=2\n"
        "imageBlock_0_1_tag=1\nlastBee=2\n";

    std::printf("| %-34s | %s |\n|---|---|\n", "step", "what the phone shows");
    ASSERT_NE(GameApp::instance(), nullptr) << "loading the library makes the GameApp";
    EXPECT_FALSE(fs::exists(folder / "melvane.lock"));
    table("load", "JNI_OnLoad made the GameApp; nothing in the folder yet");

    startMain();
    ASSERT_TRUE(awaitLog("storage: saving in " + folder.string())) << "never saved there";
    ASSERT_TRUE(awaitLog("window: drawing with SDL's")) << "no window";
    table("start (SDL_main on SDLThread)", "storage: saving in " + folder.string());

    // The splash asks the host to unpack; the stand-in answers on its own thread.
    ASSERT_TRUE(awaitLog("fullFileName1 = " + std::string(MELVANE_TEST_CONTENT_DIR)));
    ASSERT_TRUE(awaitUnpack()) << "the splash never asked the host to unpack";
    table("unpack callback", "unzipResources answered ok from the \"unzip\" thread");

    ASSERT_TRUE(awaitBoard()) << "the board was never reached";
    EXPECT_EQ(slot(0, 0), (std::array<int, 2>{1, 1}));
    EXPECT_EQ(slot(0, 1), (std::array<int, 2>{1, 1}));
    table("board reached", "PlayArea running, bees of level 1 in slots (0,0) and (0,1)");

    // The finger drags the bee of (0,0) onto (0,1), a frame between each move.
    const engine::Vec2 from = slotOnScreen(0, 0), to = slotOnScreen(0, 1);
    finger(SDL_FINGERDOWN, from);
    ASSERT_TRUE(onGameThread([] {}));
    for (int i = 1; i <= 8; ++i) {
        const float t = static_cast<float>(i) / 8.f;
        finger(SDL_FINGERMOTION, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
        ASSERT_TRUE(onGameThread([] {}));
    }
    finger(SDL_FINGERUP, to);
    ASSERT_TRUE(onGameThread([] {}));
    ASSERT_TRUE(onGameThread([] {}));
    EXPECT_EQ(slot(0, 0), (std::array<int, 2>{0, 0}));
    EXPECT_EQ(slot(0, 1), (std::array<int, 2>{2, 1}));
    table("two bees merged by finger", "slot (0,1) level 2, slot (0,0) free");

    // Saved as it happened, in the folder given: read with plistlib.
    EXPECT_EQ(plistValues(folder / "keyvalues.plist", merged), mergedValues);
    EXPECT_TRUE(fs::exists(folder / "savedgamedata.plist"));
    table("saved files (plistlib)", "keyvalues.plist: (0,1)=2, (0,0)=0, lastBee=2");

    push(SDL_APP_WILLENTERBACKGROUND);
    push(SDL_APP_DIDENTERBACKGROUND);
    EXPECT_TRUE(awaitLog("background: nothing drawn, sounds held, saves on the disk"));
    // The background's checkpoint: the synced copies are on the disk.
    EXPECT_EQ(plistValues(folder / "keyvalues.plist.bak", merged), mergedValues);
    push(SDL_APP_WILLENTERFOREGROUND);
    push(SDL_APP_DIDENTERFOREGROUND);
    EXPECT_TRUE(awaitLog("foreground: drawing and sounds again"));
    table("background, foreground", "checkpoint on the disk (keyvalues.plist.bak); drawing again");

    push(SDL_APP_LOWMEMORY);
    EXPECT_TRUE(awaitLog("low memory: freed"));
    table("low memory", "pictures, texts and fonts not on screen freed");

    push(SDL_RENDER_DEVICE_RESET);
    EXPECT_TRUE(awaitLog("render device reset:"));
    ASSERT_TRUE(onGameThread([] {}));
    table("render device reset", "every picture and text loaded again from the files");

    push(SDL_APP_TERMINATING);
    EXPECT_EQ(awaitMain(), 0);
    EXPECT_TRUE(log_.contains("phone: the session ended"));
    EXPECT_EQ(plistValues(folder / "keyvalues.plist.bak", merged), mergedValues);
    table("terminating", "SDL_main returned 0; exit checkpoint: keyvalues.plist.bak as saved");

    // A second start, from those files.
    log_.clear();
    startMain();
    ASSERT_TRUE(awaitLog("storage: saving in " + folder.string()));
    ASSERT_TRUE(awaitBoard()) << "the second start never reached the board";
    EXPECT_EQ(slot(0, 0), (std::array<int, 2>{0, 0}));
    EXPECT_EQ(slot(0, 1), (std::array<int, 2>{2, 1}));
    table("second start", "board again, the level-2 bee in (0,1), (0,0) free");
    push(SDL_APP_TERMINATING);
    EXPECT_EQ(awaitMain(), 0);
    EXPECT_TRUE(messageBoxes().empty());

    std::error_code ec;
    fs::remove_all(folder, ec);
}

// Without a folder it can keep, the library says why in the log and in the system's message
// box, and does not play: no window, nothing written anywhere (HOME is watched).
inline void PhoneScenario::refuseWithoutAFolder() {
    std::string pattern = (fs::temp_directory_path() / "melvane-nofolder-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path home = pattern;
    const std::string file = (home / "a-file").string();
    std::ofstream(file) << "x";
    const std::string missing = (home / "missing" / "files").string();
    const char* oldHome = getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_DATA_HOME");

    struct Case {
        const char* given;
        std::string logLine;
    };
    const Case cases[] = {
        {nullptr,
         "storage: the system gave no files folder (the Java side gave no files "
         "folder); nothing could be saved, so the game does not start"},
        {"",
         "storage: the system gave no files folder (the Java side gave an empty files "
         "folder); nothing could be saved, so the game does not start"},
        {missing.c_str(), "storage: the files folder " + missing + " cannot be used"},
        {file.c_str(), "storage: the files folder " + file + " cannot be used (not a folder)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given ? c.given : "(null)");
        log_.clear();
        clearMessageBoxes();
        giveFolder(c.given);
        startMain();
        EXPECT_EQ(awaitMain(), 1);
        EXPECT_TRUE(log_.contains(c.logLine));
        EXPECT_FALSE(log_.contains("window: drawing"));
        const std::vector<std::string> boxes = messageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0],
                  "Melvane: Melvane cannot save your progress on this device, so it does not "
                  "start. Free some storage space, then start it again.");
        std::printf("no folder (%s): log \"%s\", box \"%s\"\n", c.given ? c.given : "null",
                    c.logLine.c_str(), boxes[0].c_str());
    }
    // Nothing went anywhere else: HOME holds only the planted file.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(home)) ++entries;
    EXPECT_EQ(entries, 1);

    if (oldHome) {
        setenv("HOME", savedHome.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    std::error_code ec;
    fs::remove_all(home, ec);
}

// A files folder whose lock another copy of the game holds: nothing in it is changed, the log
// and the box say the game is already running.
inline void PhoneScenario::refuseAFolderAnotherHolds() {
    std::string pattern = (fs::temp_directory_path() / "melvane-held-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    plantTwoBees(folder);
    const std::string planted = run("cat '" + (folder / "keyvalues.plist").string() + "'");
    {
        engine::Storage::Options options;
        options.writablePath = folder.string();
        engine::Runtime otherRuntime(std::move(options));  // the lock is per open file: held here
        engine::Storage& other = otherRuntime.storage();
        std::string why;
        ASSERT_EQ(other.claimDataFolder(why), engine::DataFolderLock::Outcome::Held) << why;

        giveFolder(folder.c_str());
        startMain();
        EXPECT_EQ(awaitMain(), 1);
        EXPECT_TRUE(
            log_.contains("storage: another process holds " + folder.string() + "; nothing"));
        EXPECT_FALSE(log_.contains("window: drawing"));
        EXPECT_EQ(messageBoxes(), std::vector<std::string>{"Melvane: Melvane is already running."});
    }
    EXPECT_EQ(run("cat '" + (folder / "keyvalues.plist").string() + "'"), planted);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 2) << "only the saved file and the other copy's lock";
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace phonetest
