// The window in the background: minimised or unfocused it presents nothing and holds the
// music and effects; restored it presents and plays again, and the game's hooks run both ways.
// SDL's dummy video and audio drivers stand in for a display and a sound card.
#include "engine/backend/sdl/SdlWindow.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/backend/sdl/SdlAudio.h"
#include "engine/core/Director.h"
#include "engine/media/Audio.h"
#include "engine/storage/FileUtils.h"
#include "engine/ui/ScrollView.h"

namespace engine::sdl {
namespace {

class SdlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(MELVANE_TEST_CONTENT_DIR) + "/bg.mp3")) {
            GTEST_SKIP() << "content not built";
        }
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Director::instance().reset();
        window_ = SdlWindow::open("test", 320, 240);
        ASSERT_NE(window_, nullptr);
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
        Director::instance().reset();
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_AUDIODRIVER");
    }

    void send(SDL_WindowEventID what) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = static_cast<Uint8>(what);
        event.window.windowID = SDL_GetWindowID(window_->sdlWindow());
        SDL_PushEvent(&event);
        ASSERT_TRUE(window_->pumpEvents(hooks_));
    }
    unsigned long long presentsOver(int frames) {
        const unsigned long long before = window_->presentedFrames();
        for (int i = 0; i < frames; ++i) window_->present();
        return window_->presentedFrames() - before;
    }
    static bool soundsHeld() { return Mix_PausedMusic() != 0 && Mix_Paused(-1) > 0; }
    static bool soundsPlaying() { return Mix_PausedMusic() == 0 && Mix_Paused(-1) == 0; }

    std::unique_ptr<SdlWindow> window_;
    int backgrounds_ = 0, foregrounds_ = 0;
    WindowHooks hooks_{[this] { ++backgrounds_; }, [this] { ++foregrounds_; }};
};

TEST_F(SdlWindowTest, BackgroundPresentsNothingAndHoldsEverySound) {
    struct Case {
        const char* what;
        SDL_WindowEventID leave, back;
    };
    for (const Case& c :
         {Case{"minimised", SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED},
          Case{"unfocused", SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(presentsOver(3), 3u);
        EXPECT_TRUE(soundsPlaying());

        const int backgroundsBefore = backgrounds_, foregroundsBefore = foregrounds_;
        send(c.leave);
        EXPECT_TRUE(window_->inBackground());
        EXPECT_EQ(backgrounds_, backgroundsBefore + 1);
        EXPECT_EQ(presentsOver(60), 0u);
        EXPECT_TRUE(AudioEngine::instance().isSuspended());
        EXPECT_TRUE(soundsHeld());
        send(c.leave);  // a second leave changes nothing
        EXPECT_EQ(backgrounds_, backgroundsBefore + 1);

        send(c.back);
        EXPECT_FALSE(window_->inBackground());
        EXPECT_EQ(foregrounds_, foregroundsBefore + 1);
        EXPECT_EQ(presentsOver(3), 3u);
        EXPECT_FALSE(AudioEngine::instance().isSuspended());
        EXPECT_TRUE(soundsPlaying());
    }
}

// Music the game paused itself stays paused when the window comes back.
TEST_F(SdlWindowTest, ForegroundKeepsTheGamesOwnMusicPause) {
    AudioEngine::instance().pauseMusic();
    send(SDL_WINDOWEVENT_MINIMIZED);
    send(SDL_WINDOWEVENT_RESTORED);
    EXPECT_NE(Mix_PausedMusic(), 0);
    EXPECT_EQ(Mix_Paused(-1), 0);
}

// Esc taps the close button of the popup on top; F11 and Alt+Enter switch full screen.
TEST_F(SdlWindowTest, KeysCloseThePopupAndSwitchFullScreen) {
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
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = key;
        event.key.keysym.mod = mod;
        event.key.windowID = SDL_GetWindowID(window_->sdlWindow());
        SDL_PushEvent(&event);
        ASSERT_TRUE(window_->pumpEvents(hooks_));
    };
    press(SDLK_ESCAPE);
    Director::instance().stepFrame(1.f / 60.f);
    EXPECT_NEAR(tapped.x, 900.f, 1e-3f);
    EXPECT_NEAR(tapped.y, 700.f, 1e-3f);

    const bool before = window_->isFullScreen();
    press(SDLK_F11);
    EXPECT_NE(window_->isFullScreen(), before);
    press(SDLK_RETURN, KMOD_LALT);
    EXPECT_EQ(window_->isFullScreen(), before);
}

// Ctrl+Q ends the loop as the close button does; Q alone is no key of ours.
TEST_F(SdlWindowTest, CtrlQQuits) {
    auto press = [&](Uint16 mod) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = SDLK_q;
        event.key.keysym.mod = mod;
        event.key.windowID = SDL_GetWindowID(window_->sdlWindow());
        SDL_PushEvent(&event);
        return window_->pumpEvents(hooks_);
    };
    EXPECT_TRUE(press(KMOD_NONE));
    EXPECT_FALSE(press(KMOD_LCTRL));
}

// The wheel scrolls the list under the pointer, with the next frame's input, and stops at the
// ends; a wheel beside the list scrolls nothing.
TEST_F(SdlWindowTest, WheelScrollsTheListUnderThePointer) {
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
        ASSERT_TRUE(window_->pumpEvents(hooks_));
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

}  // namespace
}  // namespace engine::sdl
