// Window, events and presentation.
#include "engine/backend/sdl/SdlWindow.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>

#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/media/Audio.h"
#include "engine/ui/ScrollView.h"

namespace engine::sdl {

std::unique_ptr<SdlWindow> SdlWindow::open(const std::string& title, int width, int height,
                                           std::string* error) {
    // Touches are the game's touch already; mouse events made up from them would count twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        if (error) *error = std::string("no display: ") + SDL_GetError();
        return nullptr;
    }
    auto window = std::make_unique<SdlWindow>(Token{});
    window->window_ =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                         height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window->window_) {
        if (error) *error = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    window->sdlRenderer_ = SDL_CreateRenderer(window->window_, -1,
                                              SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!window->sdlRenderer_) {
        window->sdlRenderer_ = SDL_CreateRenderer(window->window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!window->sdlRenderer_) {
        if (error) *error = std::string("cannot draw into the window: ") + SDL_GetError();
        return nullptr;
    }
    window->renderer_ = std::make_unique<SdlRenderer>(window->sdlRenderer_);
    int w = 0, h = 0;
    SDL_GetWindowSize(window->window_, &w, &h);
    Director::instance().setWindowSize({static_cast<float>(w), static_cast<float>(h)});
    return window;
}

SdlWindow::~SdlWindow() {
    renderer_.reset();
    if (sdlRenderer_) SDL_DestroyRenderer(sdlRenderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool SdlWindow::pumpEvents(const WindowHooks& hooks) {
    bool open = true;
    SDL_Event event;
    if (background_ && SDL_WaitEventTimeout(&event, 100) != 0) handle(event, hooks, open);
    while (SDL_PollEvent(&event)) handle(event, hooks, open);
    return open;
}

void SdlWindow::goBackground(const WindowHooks& hooks) {
    if (background_) return;
    background_ = true;
    if (touching_) {
        Director::instance().queueTouch(TouchPhase::Cancelled, {lastX_, lastY_});
        touching_ = false;
    }
    AudioEngine::instance().suspend();
    if (hooks.onBackground) hooks.onBackground();
}

void SdlWindow::goForeground(const WindowHooks& hooks) {
    if (!background_) return;
    background_ = false;
    AudioEngine::instance().resume();
    // The time spent away is not owed as frames.
    lastTicks_ = 0;
    owedSeconds_ = 0.0;
    if (hooks.onForeground) hooks.onForeground();
}

void SdlWindow::handle(const SDL_Event& event, const WindowHooks& hooks, bool& open) {
    Director& director = Director::instance();
    auto touch = [&](TouchPhase phase, float x, float y) {
        lastX_ = x;
        lastY_ = y;
        director.queueTouch(phase, {x, y});
    };
    switch (event.type) {
        case SDL_QUIT:
            open = false;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    director.setWindowSize({static_cast<float>(event.window.data1),
                                            static_cast<float>(event.window.data2)});
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    goBackground(hooks);
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    goForeground(hooks);
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN:
            if (event.key.repeat != 0) break;
            if (event.key.keysym.sym == SDLK_F11 ||
                (event.key.keysym.sym == SDLK_RETURN && (event.key.keysym.mod & KMOD_ALT) != 0)) {
                toggleFullScreen();
            } else if (event.key.keysym.sym == SDLK_ESCAPE && !touching_ && !background_) {
                director.pressEscape();
            } else if (event.key.keysym.sym == SDLK_q && (event.key.keysym.mod & KMOD_CTRL) != 0) {
                open = false;  // as the close button
            }
            break;
        case SDL_MOUSEWHEEL:
            if (!background_) scrollAtMouse(event.wheel);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT && !touching_) {
                touching_ = true;
                finger_ = -1;
                touch(TouchPhase::Began, static_cast<float>(event.button.x),
                      static_cast<float>(event.button.y));
            }
            break;
        case SDL_MOUSEMOTION:
            if (touching_ && finger_ == -1) {
                touch(TouchPhase::Moved, static_cast<float>(event.motion.x),
                      static_cast<float>(event.motion.y));
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT && touching_ && finger_ == -1) {
                touching_ = false;
                touch(TouchPhase::Ended, static_cast<float>(event.button.x),
                      static_cast<float>(event.button.y));
            }
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Fingers come in 0..1 of the window; only the first finger down is the touch.
            int w = 0, h = 0;
            SDL_GetWindowSize(window_, &w, &h);
            float x = event.tfinger.x * static_cast<float>(w);
            float y = event.tfinger.y * static_cast<float>(h);
            auto id = static_cast<long long>(event.tfinger.fingerId);
            if (event.type == SDL_FINGERDOWN && !touching_) {
                touching_ = true;
                finger_ = id;
                touch(TouchPhase::Began, x, y);
            } else if (touching_ && finger_ == id) {
                if (event.type == SDL_FINGERMOTION) {
                    touch(TouchPhase::Moved, x, y);
                } else if (event.type == SDL_FINGERUP) {
                    touching_ = false;
                    touch(TouchPhase::Ended, x, y);
                }
            }
            break;
        }
        default:
            break;
    }
}

void SdlWindow::scrollAtMouse(const SDL_MouseWheelEvent& wheel) {
    int x = 0, y = 0;
#if SDL_VERSION_ATLEAST(2, 26, 0)
    x = wheel.mouseX;
    y = wheel.mouseY;
#else
    SDL_GetMouseState(&x, &y);
#endif
    // Precise amounts: a touchpad scrolls in fractions of a notch.
    const float flip = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.f : 1.f;
    const Vec2 notches{wheel.preciseX * flip, wheel.preciseY * flip};
    const Vec2 design =
        Director::instance().viewToDesign({static_cast<float>(x), static_cast<float>(y)});
    // With the frame's input, like a touch: the list under the pointer as the next frame
    // finds it.
    Director::instance().runOnMainThread([design, notches] {
        if (auto* view = findScrollViewAt(Director::instance().getRunningScene(), design)) {
            view->scrollByWheel(notches);
        }
    });
}

void SdlWindow::toggleFullScreen() {
    // The desktop's own resolution: no mode switch, the letterbox keeps the picture's shape.
    if (SDL_SetWindowFullscreen(window_, isFullScreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        engine::log("cannot switch full screen: %s", SDL_GetError());
    }
}

void SdlWindow::setIcon(const std::string& pngPath) {
    SDL_Surface* icon = IMG_Load(pngPath.c_str());
    if (!icon) {
        engine::log("no window icon from %s: %s", pngPath.c_str(), IMG_GetError());
        return;
    }
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
}

bool SdlWindow::isFullScreen() const {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

int SdlWindow::framesDue(double frameSeconds) {
    Uint64 now = SDL_GetPerformanceCounter();
    if (lastTicks_ == 0) lastTicks_ = now;
    owedSeconds_ +=
        static_cast<double>(now - lastTicks_) / static_cast<double>(SDL_GetPerformanceFrequency());
    lastTicks_ = now;
    owedSeconds_ = std::min(owedSeconds_, 0.25);
    int frames = 0;
    while (owedSeconds_ >= frameSeconds) {
        owedSeconds_ -= frameSeconds;
        ++frames;
    }
    return frames;
}

void SdlWindow::idle() {
    SDL_Delay(1);
}

void SdlWindow::present() {
    if (background_) return;
    ++presented_;
    Director::instance().drawScene(*renderer_);
    SDL_RenderPresent(sdlRenderer_);
}

}  // namespace engine::sdl
