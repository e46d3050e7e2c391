// The window's lifecycle in a real SDL window, on SDL's dummy video driver and on X11 (Xvfb)
// with the software and the GLES2 renderers: each of SDL's application events and each change
// of the window's visibility is pushed, and its answer must be complete when the push returns
// (the game's hooks, the sounds, the presents, the checkpoint and the saved files), as a phone
// may freeze or end the process right after. The dummy audio driver stands in for a sound card.
#include "engine/backend/sdl/SdlWindow.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <thread>

#include "X11WindowSize.h"
#include "XvfbDisplay.h"
#include "engine/backend/sdl/SdlAudio.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/media/Audio.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "engine/ui/ScrollView.h"
#include "support/TempFolder.h"

namespace engine::sdl {
namespace {

struct Drivers {
    const char* video;
    const char* render;
};

// Printed in the test's listing: without it GoogleTest shows the two pointers' bytes, and
// ctest's names would change with every build.
void PrintTo(const Drivers& drivers, std::ostream* out) {
    *out << drivers.video << " video, " << drivers.render << " renderer";
}

std::string driversName(const ::testing::TestParamInfo<Drivers>& info) {
    return std::string(info.param.video) + "_" + info.param.render;
}

class SdlWindowTest : public ::testing::TestWithParam<Drivers> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(MELVANE_TEST_CONTENT_DIR) + "/bg.mp3")) {
            GTEST_SKIP() << "content not built";
        }
        const Drivers drivers = GetParam();
        if (std::string(drivers.video) == "x11") {
            const std::string& display = melvane::testing::XvfbDisplay::name();
            if (display.empty()) GTEST_SKIP() << "Xvfb is not installed";
            setenv("DISPLAY", display.c_str(), 1);
            melvane::testing::XvfbDisplay::ignoreSystemLeaks();
        }
        setenv("SDL_VIDEODRIVER", drivers.video, 1);
        setenv("SDL_RENDER_DRIVER", drivers.render, 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);

        engine_ = testsupport::runtimeOn(folder_.path(), Checkpoints::Mode::Manual);
        KeyValueStore::instance().reload();

        Director::instance().reset();
        std::string error;
        window_ = SdlWindow::open("test", 320, 240, &error);
        ASSERT_NE(window_, nullptr)
            << error << " (DISPLAY " << (getenv("DISPLAY") ? getenv("DISPLAY") : "unset") << ")";
        SDL_RendererInfo info{};
        ASSERT_EQ(SDL_GetRendererInfo(SDL_GetRenderer(window_->sdlWindow()), &info), 0);
        // A silent fall-back to another renderer would leave the wanted one untested.
        ASSERT_STREQ(info.name, drivers.render);
        window_->setHooks({[this] {
                               ++backgrounds_;
                               hookThread_ = std::this_thread::get_id();
                           },
                           [this] { ++foregrounds_; }});
        // What the server says about the new window (shown, exposed, focus) arrives first.
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(window_->pumpEvents());
            SDL_Delay(5);
        }

        FileUtils::instance().setSearchPaths({MELVANE_TEST_CONTENT_DIR});
        auto& audio = AudioEngine::instance();
        audio.setBackend(std::make_unique<SdlAudio>());
        audio.reset();
        audio.playMusic("bg.mp3", true);
        audio.playEffect("bee.mp3", true);
    }
    void TearDown() override {
        AudioEngine::instance().setBackend(nullptr);
        AudioEngine::instance().reset();
        window_.reset();
        engine_.reset();
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_RENDER_DRIVER");
        unsetenv("SDL_AUDIODRIVER");
    }

    // An application event when `window` is 0, else that window event.
    SDL_Event event(Uint32 type, SDL_WindowEventID window = SDL_WINDOWEVENT_NONE) {
        SDL_Event e{};
        e.type = window != SDL_WINDOWEVENT_NONE ? static_cast<Uint32>(SDL_WINDOWEVENT) : type;
        e.window.event = static_cast<Uint8>(window);
        e.window.windowID = SDL_GetWindowID(window_->sdlWindow());
        return e;
    }
    unsigned long long presentsOver(int frames) {
        const unsigned long long before = window_->presentedFrames();
        for (int i = 0; i < frames; ++i) window_->present();
        return window_->presentedFrames() - before;
    }
    // A saved change that waits for the next checkpoint; its value is returned.
    int saveSomething() {
        auto& store = KeyValueStore::instance();
        const int value = store.getInt("counter") + 1;
        store.setInt("counter", value);
        store.flush();
        return value;
    }
    std::string liveFile() const { return folder_.file(KeyValueStore::kFileName); }
    std::string backupFile() const { return liveFile() + ".bak"; }
    static bool soundsHeld() { return Mix_PausedMusic() != 0 && Mix_Paused(-1) > 0; }
    static bool soundsPlaying() { return Mix_PausedMusic() == 0 && Mix_Paused(-1) == 0; }

    testsupport::TempFolder folder_;
    std::unique_ptr<engine::Runtime> engine_;
    std::unique_ptr<SdlWindow> window_;
    int backgrounds_ = 0, foregrounds_ = 0;
    std::thread::id hookThread_;
};

// In order, as a session meets them; each row's state is checked right after its push.
TEST_P(SdlWindowTest, EveryMomentIsAnsweredBeforeItsEventReturns) {
    struct Step {
        const char* what;
        Uint32 type;
        SDL_WindowEventID window;
        int backgrounds, foregrounds;  // hook calls so far
        bool held;                     // music and effects paused
        bool presents;
        bool checkpoint;  // taken, with the backup on the disk equal to the live file
    };
    const Step steps[] = {
        {"focus lost", 0, SDL_WINDOWEVENT_FOCUS_LOST, 0, 0, false, true, false},
        {"focus gained", 0, SDL_WINDOWEVENT_FOCUS_GAINED, 0, 0, false, true, false},
        {"will enter background", SDL_APP_WILLENTERBACKGROUND, {}, 1, 0, true, false, true},
        {"did enter background", SDL_APP_DIDENTERBACKGROUND, {}, 1, 0, true, false, false},
        {"low memory", SDL_APP_LOWMEMORY, {}, 1, 0, true, false, false},
        {"will enter foreground", SDL_APP_WILLENTERFOREGROUND, {}, 1, 0, true, false, false},
        {"did enter foreground", SDL_APP_DIDENTERFOREGROUND, {}, 1, 1, false, true, false},
        {"minimised", 0, SDL_WINDOWEVENT_MINIMIZED, 2, 1, true, false, true},
        {"restored", 0, SDL_WINDOWEVENT_RESTORED, 2, 2, false, true, false},
        {"hidden", 0, SDL_WINDOWEVENT_HIDDEN, 3, 2, true, false, true},
        {"shown", 0, SDL_WINDOWEVENT_SHOWN, 3, 3, false, true, false},
        {"will enter background", SDL_APP_WILLENTERBACKGROUND, {}, 4, 3, true, false, true},
        {"terminating", SDL_APP_TERMINATING, {}, 4, 3, true, false, true},
    };
    auto& checkpoints = FileUtils::instance().checkpoints();
    std::printf("| event | hooks (background, foreground) | sounds | presents | checkpoint |\n");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        saveSomething();
        const uint64_t taken = checkpoints.taken();
        SDL_Event e = event(step.type, step.window);
        ASSERT_EQ(SDL_PushEvent(&e), 1);

        EXPECT_EQ(backgrounds_, step.backgrounds);
        EXPECT_EQ(foregrounds_, step.foregrounds);
        EXPECT_EQ(AudioEngine::instance().isSuspended(), step.held);
        EXPECT_TRUE(step.held ? soundsHeld() : soundsPlaying());
        EXPECT_EQ(checkpoints.taken() - taken, step.checkpoint ? 1u : 0u);
        if (step.checkpoint) {
            EXPECT_EQ(testsupport::readText(backupFile()), testsupport::readText(liveFile()));
        }
        const unsigned long long presented = presentsOver(3);
        EXPECT_EQ(presented, step.presents ? 3u : 0u);
        std::printf("| %s | %d, %d | %s | %llu of 3 | %s |\n", step.what, backgrounds_,
                    foregrounds_, AudioEngine::instance().isSuspended() ? "held" : "playing",
                    presented, checkpoints.taken() > taken ? "taken" : "none");
        // The event itself still reaches the queue; only terminating ends the loop.
        EXPECT_EQ(window_->pumpEvents(), step.type != SDL_APP_TERMINATING);
    }
    // The system is ending the game: it does not come back.
    SDL_Event back = event(SDL_APP_DIDENTERFOREGROUND);
    SDL_PushEvent(&back);
    EXPECT_EQ(foregrounds_, 3);
    EXPECT_TRUE(soundsHeld());
}

// A phone sends these from its activity thread: the main thread answers, and the push
// returns only once the checkpoint is on the disk, even with the checkpoint worker running;
// coming back is answered as well while the main thread waits on the event queue.
TEST_P(SdlWindowTest, AMomentFromAnotherThreadIsAnsweredOnTheMainThreadBeforeItReturns) {
    FileUtils::instance().checkpoints().setMode(Checkpoints::Mode::Worker);
    saveSomething();
    const int last = saveSomething();  // within the worker's second: not synced on its own
    std::atomic<bool> returned{false};
    std::string backupWhenReturned;
    std::thread activity([&] {
        SDL_Event e = event(SDL_APP_WILLENTERBACKGROUND);
        SDL_PushEvent(&e);
        backupWhenReturned = testsupport::readText(backupFile());
        returned = true;
    });
    while (!returned) window_->pumpEvents();
    activity.join();

    EXPECT_EQ(backgrounds_, 1);
    EXPECT_EQ(hookThread_, std::this_thread::get_id());
    EXPECT_TRUE(soundsHeld());
    EXPECT_NE(backupWhenReturned.find("<integer>" + std::to_string(last) + "</integer>"),
              std::string::npos)
        << backupWhenReturned;
    EXPECT_EQ(presentsOver(3), 0u);

    // Back, while the main thread sleeps on the event queue as it does in the background.
    returned = false;
    bool playingWhenReturned = false;
    std::thread back([&] {
        SDL_Event e = event(SDL_APP_DIDENTERFOREGROUND);
        SDL_PushEvent(&e);
        playingWhenReturned = Mix_PausedMusic() == 0;  // the mixer locks its own state
        returned = true;
    });
    while (!returned) window_->pumpEvents();
    back.join();
    EXPECT_TRUE(playingWhenReturned);
    EXPECT_EQ(foregrounds_, 1);
    EXPECT_TRUE(soundsPlaying());
    EXPECT_EQ(presentsOver(3), 3u);
}

// Low memory frees what the last frame did not draw, says so, and the next frame rebuilds it.
TEST_P(SdlWindowTest, LowMemoryDropsWhatIsNotOnScreenAndLogsIt) {
    const std::string dir = MELVANE_TEST_CONTENT_DIR;
    SdlRenderer& r = window_->renderer();
    const Quad box = {Vec2{100, 100}, Vec2{300, 100}, Vec2{300, 300}, Vec2{100, 300}};
    TextRun text{"1234", dir + "/FRADM_0.TTF", 40.f, TextAlign::Center, {200, 60}};
    auto frame = [&](bool offScreenToo) {
        r.beginFrame({1024, 768});
        r.drawTexturedQuad(dir + "/block.png", box, {0, 0, 1, 1}, {255, 255, 255, 255});
        if (offScreenToo) {
            r.drawTexturedQuad(dir + "/bg.png", box, {0, 0, 1, 1}, {255, 255, 255, 255});
            r.drawText(text, box, {255, 255, 255, 255});
        }
        r.endFrame();
    };
    frame(true);
    frame(false);
    const std::size_t loads = r.textureLoads(), renders = r.textRenders();

    LogCapture log;
    SDL_Event e = event(SDL_APP_LOWMEMORY);
    SDL_PushEvent(&e);
    EXPECT_TRUE(log.contains("low memory: freed 1 pictures and 1 texts not on screen")) <<
        [&] { return log.lines().empty() ? std::string("nothing logged") : log.lines().back(); }();
    EXPECT_EQ(backgrounds_, 0);
    EXPECT_TRUE(soundsPlaying());

    frame(false);
    EXPECT_EQ(r.textureLoads(), loads);  // what was on screen stayed
    frame(true);
    EXPECT_EQ(r.textureLoads(), loads + 1);
    EXPECT_EQ(r.textRenders(), renders + 1);
    EXPECT_EQ(presentsOver(1), 1u);
}

// Music the game paused itself stays paused when the window comes back.
TEST_P(SdlWindowTest, ForegroundKeepsTheGamesOwnMusicPause) {
    AudioEngine::instance().pauseMusic();
    for (SDL_WindowEventID what : {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED}) {
        SDL_Event e = event(0, what);
        SDL_PushEvent(&e);
    }
    EXPECT_NE(Mix_PausedMusic(), 0);
    EXPECT_EQ(Mix_Paused(-1), 0);
}

// Esc taps the close button of the popup on top; F11 and Alt+Enter switch full screen.
TEST_P(SdlWindowTest, KeysCloseThePopupAndSwitchFullScreen) {
    auto scene = Scene::create();
    auto button = std::make_unique<Node>();
    button->setContentSize({40, 40});
    button->setAnchorPoint({0.5f, 0.5f});
    button->setPosition(900, 700);
    button->setClosesOnEscape(true);
    scene->addChild(std::move(button));
    Vec2 tapped{-1, -1};
    auto listener = std::make_unique<TouchListener>();
    listener->onBegan = [&](const Touch& t) {
        tapped = t.location;
        return true;
    };
    scene->addTouchListener(std::move(listener));
    Director::instance().runScene(std::move(scene));

    auto press = [&](SDL_Keycode key, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        e.key.keysym.mod = mod;
        e.key.windowID = SDL_GetWindowID(window_->sdlWindow());
        SDL_PushEvent(&e);
        ASSERT_TRUE(window_->pumpEvents());
    };
    press(SDLK_ESCAPE);
    Director::instance().stepFrame(1.f / 60.f);
    EXPECT_NEAR(tapped.x, 900.f, 1e-3f);
    EXPECT_NEAR(tapped.y, 700.f, 1e-3f);

    // The dummy driver switches at once. The test's X display has no window manager: there
    // the window covers the screen by itself, and the frames are laid out for the size it
    // really has (taking SDL's word for it drew the board zoomed and shifted).
    const bool x11 = std::string(GetParam().video) == "x11";
    auto realSize = [&]() -> Size {
        int w = 0, h = 0;
        if (!melvane::testing::realX11WindowSize(window_->sdlWindow(), w, h)) {
            SDL_GetWindowSize(window_->sdlWindow(), &w, &h);
        }
        return {static_cast<float>(w), static_cast<float>(h)};
    };
    int probeW = 0, probeH = 0;  // only whether the X server can be asked
    if (x11 && !melvane::testing::realX11WindowSize(window_->sdlWindow(), probeW, probeH)) {
        return;  // built without X11: nothing tells the window's real size
    }
    // The server's answer comes as events: waited for, within an outer bound of 10 s that only
    // turns a hang into a failure.
    auto settlesAt = [&](Size wanted) {
        for (int i = 0; i < 2000; ++i) {
            if (!window_->pumpEvents()) return false;
            const Size real = realSize();
            const Size laidOut = Director::instance().getWindowSize();
            if (real.width == wanted.width && real.height == wanted.height &&
                laidOut.width == wanted.width && laidOut.height == wanted.height) {
                return true;
            }
            SDL_Delay(5);
        }
        return false;
    };
    SDL_Rect screen{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0);
    const Size windowed = realSize();
    const bool before = window_->isFullScreen();
    for (int round = 0; round < 2; ++round) {  // the second round is where it went wrong
        press(SDLK_F11);
        EXPECT_NE(window_->isFullScreen(), before);
        if (x11) {
            EXPECT_TRUE(settlesAt({static_cast<float>(screen.w), static_cast<float>(screen.h)}))
                << "round " << round << ": the window is " << realSize().width << " x "
                << realSize().height << ", the frames are laid out for "
                << Director::instance().getWindowSize().width << " x "
                << Director::instance().getWindowSize().height;
        }
        press(SDLK_RETURN, KMOD_LALT);
        EXPECT_EQ(window_->isFullScreen(), before);
        if (x11) {
            EXPECT_TRUE(settlesAt(windowed)) << "round " << round << ": not back";
        }
    }
}

// Ctrl+Q ends the loop as the close button does; Q alone is no key of ours.
TEST_P(SdlWindowTest, CtrlQQuits) {
    auto press = [&](Uint16 mod) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = SDLK_q;
        event.key.keysym.mod = mod;
        event.key.windowID = SDL_GetWindowID(window_->sdlWindow());
        SDL_PushEvent(&event);
        return window_->pumpEvents();
    };
    EXPECT_TRUE(press(KMOD_NONE));
    EXPECT_FALSE(press(KMOD_LCTRL));
}

// The wheel scrolls the list under the pointer, with the next frame's input, and stops at the
// ends; a wheel beside the list scrolls nothing.
TEST_P(SdlWindowTest, WheelScrollsTheListUnderThePointer) {
    Director::instance().setDesignResolution({320, 240});
    auto scene = Scene::create();
    auto list = ScrollView::create({100, 100});
    list->setPosition(50, 50);
    list->setInnerContainerSize({100, 400});
    ScrollView* view = scene->addChild(std::move(list));
    view->jumpToTop();
    Director::instance().runScene(std::move(scene));
    const float top = view->getInnerContainerPosition().y;  // -300

    auto wheel = [&](int x, int y, float notches) {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = SDL_GetWindowID(window_->sdlWindow());
        event.wheel.y = static_cast<Sint32>(notches);
        event.wheel.preciseY = notches;
        event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        event.wheel.mouseX = x;
        event.wheel.mouseY = y;
        SDL_PushEvent(&event);
        ASSERT_TRUE(window_->pumpEvents());
        Director::instance().stepFrame(1.f / 60.f);
    };
    // View pixels from the top-left: the list covers x 50..150 and y 90..190.
    wheel(100, 140, -1.f);
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, top + ScrollView::kWheelStep);
    wheel(100, 140, 1.f);
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, top);
    wheel(100, 140, 2.f);  // already at the top
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, top);
    wheel(250, 140, -1.f);
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, top);
    wheel(100, 140, -20.f);
    EXPECT_FLOAT_EQ(view->getInnerContainerPosition().y, 0.f);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SdlWindowTest,
                         ::testing::Values(Drivers{"dummy", "software"}, Drivers{"x11", "software"},
                                           Drivers{"x11", "opengles2"}),
                         driversName);

}  // namespace
}  // namespace engine::sdl
