// Window, events and presentation.
#include "engine/backend/sdl/SdlWindow.h"

#include <algorithm>
#include <chrono>

#include "engine/backend/sdl/SdlLibraries.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/core/Platform.h"
#include "engine/media/Audio.h"
#include "engine/ui/ScrollView.h"

namespace engine::sdl {
namespace {

// Longer than any checkpoint takes, shorter than the few seconds after which a phone counts
// the application as hung.
constexpr auto kHandoverWait = std::chrono::seconds(2);

SDL_Renderer* makeSdlRenderer(SDL_Window* window) {
    SDL_Renderer* renderer =
        sdl().SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    return renderer ? renderer : sdl().SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

// True for a window on an X display that no window manager serves. SDL's full screen is a
// request to the window manager: without one nothing happens to the window, yet SDL takes
// it to be the screen's size from then on, and the frames are laid out for a window that is
// not there (the board drawn zoomed and shifted). A window manager announces itself on the
// root window with _NET_SUPPORTING_WM_CHECK.
bool withoutWindowManager(SDL_Window* window) {
#ifdef MELVANE_SDL_X11_CALLS
    X11Calls x;
    if (!findX11(x)) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl().SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    const Atom check = x.XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return true;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    const int status = x.XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                            XA_WINDOW, &type, &format, &count, &left, &data);
    const bool announced = status == Success && type == XA_WINDOW && count == 1;
    if (data) x.XFree(data);
    return !announced;
#else
    (void)window;
    return false;
#endif
}

}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::open(const std::string& title, int width, int height,
                                           std::string* error) {
    std::string why;
    if (loadSdl(&why) == nullptr) {
        if (error) *error = "no display: " + why;
        return nullptr;
    }
    // Touches are the game's touch already; mouse events made up from them would count twice.
    sdl().SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    sdl().SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // Polling pushes a marker event, which waits for SDL's watch lock: while a phone's
    // activity thread sits in the lifecycle watch waiting for the main thread's answer, the
    // main thread could not poll to give it.
    sdl().SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
    if (sdl().SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        if (error) *error = std::string("no display: ") + sdl().SDL_GetError();
        return nullptr;
    }
    auto window = std::make_unique<SdlWindow>(Token{});
    window->window_ =
        sdl().SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window->window_) {
        if (error) *error = std::string("cannot open a window: ") + sdl().SDL_GetError();
        return nullptr;
    }
    window->sdlRenderer_ = makeSdlRenderer(window->window_);
    if (!window->sdlRenderer_) {
        if (error) *error = std::string("cannot draw into the window: ") + sdl().SDL_GetError();
        return nullptr;
    }
    window->renderer_ = std::make_unique<SdlRenderer>(window->sdlRenderer_);
    SDL_RendererInfo info{};
    if (sdl().SDL_GetRendererInfo(window->sdlRenderer_, &info) == 0) {
        engine::log("window: drawing with SDL's %s renderer", info.name);
    }
    window->mainThread_ = std::this_thread::get_id();
    sdl().SDL_AddEventWatch(&SdlWindow::watchLifecycle, window.get());
    window->watching_ = true;
    int w = 0, h = 0;
    sdl().SDL_GetWindowSize(window->window_, &w, &h);
    Director::instance().setWindowSize({static_cast<float>(w), static_cast<float>(h)});
    return window;
}

SdlWindow::~SdlWindow() {
    if (watching_) sdl().SDL_DelEventWatch(&SdlWindow::watchLifecycle, this);
    renderer_.reset();
    if (sdlRenderer_) sdl().SDL_DestroyRenderer(sdlRenderer_);
    if (window_) sdl().SDL_DestroyWindow(window_);
    sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool SdlWindow::pumpEvents() {
    bool open = true;
    answerHandedOver();
    SDL_Event event;
    if (background_ && sdl().SDL_WaitEventTimeout(&event, 100) != 0) handle(event, open);
    while (sdl().SDL_PollEvent(&event)) handle(event, open);
    answerHandedOver();
    return open && !terminated_;
}

int SdlWindow::watchLifecycle(void* self, SDL_Event* event) {
    auto* window = static_cast<SdlWindow*>(self);
    AppMoment moment;
    switch (event->type) {
        case SDL_APP_WILLENTERBACKGROUND:
        case SDL_APP_DIDENTERBACKGROUND:
            moment = AppMoment::Background;
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            moment = AppMoment::Foreground;
            break;
        case SDL_APP_TERMINATING:
            moment = AppMoment::Terminating;
            break;
        case SDL_APP_LOWMEMORY:
            moment = AppMoment::LowMemory;
            break;
        case SDL_WINDOWEVENT:
            if (event->window.windowID != sdl().SDL_GetWindowID(window->window_)) return 0;
            switch (event->window.event) {
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    moment = AppMoment::Background;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    moment = AppMoment::Foreground;
                    break;
                default:
                    return 0;  // focus comes and goes while the game is seen: nothing changes
            }
            break;
        default:
            // Will-enter-foreground too: the surface may not be back yet, so the game waits for
            // did-enter-foreground.
            return 0;
    }
    if (std::this_thread::get_id() == window->mainThread_) {
        window->answer(moment);
    } else {
        window->answerFromMainThread(moment);
    }
    return 0;  // the return value of a watch is ignored
}

void SdlWindow::answerFromMainThread(AppMoment moment) {
    std::unique_lock lock(handoverMutex_);
    handedOver_.push_back(moment);
    // Push and count happen under one lock, so the ticket is this moment's place among all asked.
    // With 3 asked before, it gets 4 and waits until 4 are answered.
    const unsigned long long ticket = ++handoversAsked_;
    // Past the wait the system goes on regardless; the main thread still answers at its next
    // pump.
    handoverDone_.wait_for(lock, kHandoverWait, [&] { return handoversAnswered_ >= ticket; });
}

// Takes the whole queue under the lock but answers without it, so hooks can run long while other
// threads still queue moments. Those wait for the next call.
void SdlWindow::answerHandedOver() {
    std::vector<AppMoment> moments;
    {
        std::lock_guard lock(handoverMutex_);
        if (handedOver_.empty()) return;
        moments.swap(handedOver_);
    }
    for (AppMoment moment : moments) answer(moment);
    {
        std::lock_guard lock(handoverMutex_);
        // Counted only after the answers, so a waiting thread is not let go before its work is
        // done. A batch of 2 raises the count by 2 and satisfies both tickets.
        handoversAnswered_ += moments.size();
    }
    handoverDone_.notify_all();
}

void SdlWindow::answer(AppMoment moment) {
    switch (moment) {
        case AppMoment::Background:
            goBackground();
            break;
        case AppMoment::Foreground:
            goForeground();
            break;
        case AppMoment::Terminating:
            if (terminated_) break;
            terminated_ = true;
            engine::applicationTerminating();
            break;
        case AppMoment::LowMemory:
            releaseMemory();
            if (lowMemoryObserver_) lowMemoryObserver_();
            break;
    }
}

void SdlWindow::goBackground() {
    if (background_) return;
    background_ = true;
    // The release may never arrive once the window is out of sight, so the touch is cancelled at
    // its last known place. With touching_ cleared, a late move or release is ignored.
    if (touching_) {
        Director::instance().queueTouch(TouchPhase::Cancelled, {lastX_, lastY_});
        touching_ = false;
    }
    engine::enterBackground(hooks_.onBackground);
    engine::log("background: nothing drawn, sounds held, saves on the disk");
}

void SdlWindow::goForeground() {
    if (!background_ || terminated_) return;
    background_ = false;
    // The time spent away is not owed as frames.
    lastTicks_ = 0;
    // With lastTicks_ at 0, the next framesDue() starts from its own clock reading. It finds no
    // time elapsed and nothing owed, and returns 0.
    owedSeconds_ = 0.0;
    engine::enterForeground(hooks_.onForeground);
    engine::log("foreground: drawing and sounds again");
}

void SdlWindow::releaseMemory() {
    const SdlRenderer::Released freed = renderer_->releaseUnused();
    engine::log(
        "low memory: freed %zu pictures and %zu texts not on screen (%zu KB) and %zu "
        "font caches",
        freed.pictures, freed.texts, freed.bytes / 1024, freed.fonts);
}

bool SdlWindow::remakeRenderer(std::string* error) {
    sdl().SDL_DestroyRenderer(sdlRenderer_);
    sdlRenderer_ = makeSdlRenderer(window_);
    // Told even when no renderer came back: it must never draw into the one that went.
    renderer_->targetLost(sdlRenderer_);
    if (!sdlRenderer_) {
        if (error)
            *error = std::string("cannot draw into the window again: ") + sdl().SDL_GetError();
        return false;
    }
    return true;
}

void SdlWindow::rebuildPictures() {
    const SdlRenderer::Released dropped = renderer_->resetDevice(sdlRenderer_);
    engine::log(
        "render device reset: %zu pictures, %zu texts and %zu fonts dropped; the next frame "
        "loads what it draws from the files",
        dropped.pictures, dropped.texts, dropped.fonts);
}

void SdlWindow::handle(const SDL_Event& event, bool& open) {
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
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            rebuildPictures();
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    director.setWindowSize({static_cast<float>(event.window.data1),
                                            static_cast<float>(event.window.data2)});
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    if (focusObserver_)
                        focusObserver_(event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
                    break;
                default:  // visibility is answered by the lifecycle watch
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
            } else if (event.key.keysym.sym == SDLK_F12 && reportKey_) {
                reportKey_();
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
            sdl().SDL_GetWindowSize(window_, &w, &h);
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
    sdl().SDL_GetMouseState(&x, &y);
#endif
    // Precise amounts: a touchpad scrolls in fractions of a notch.
    const float flip = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.f : 1.f;
    const Vec2 notches{wheel.preciseX * flip, wheel.preciseY * flip};
    const Vec2 design =
        Director::instance().viewToDesign({static_cast<float>(x), static_cast<float>(y)});
    if (wheelObserver_) wheelObserver_(design, notches);
    scrollAt(design, notches);
}

void SdlWindow::resize(int width, int height) {
    sdl().SDL_SetWindowSize(window_, width, height);
}

void SdlWindow::scrollAt(Vec2 design, Vec2 notches) {
    // With the frame's input, like a touch: the list under the pointer as the next frame
    // finds it.
    Director::instance().runOnMainThread([design, notches] {
        if (auto* view = findScrollViewAt(Director::instance().getRunningScene(), design)) {
            view->scrollByWheel(notches);
        }
    });
}

void SdlWindow::toggleFullScreen() {
    if (screenSized_ || withoutWindowManager(window_)) {
        toggleScreenSizedWindow();
        return;
    }
    // The desktop's own resolution: no mode switch, the letterbox keeps the picture's shape.
    if (sdl().SDL_SetWindowFullscreen(window_,
                                      isFullScreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        engine::log("cannot switch full screen: %s", sdl().SDL_GetError());
    }
}

void SdlWindow::toggleScreenSizedWindow() {
    if (!screenSized_) {
        SDL_Rect screen{};
        if (sdl().SDL_GetDisplayBounds(std::max(0, sdl().SDL_GetWindowDisplayIndex(window_)),
                                       &screen) != 0) {
            engine::log("cannot switch full screen: %s", sdl().SDL_GetError());
            return;
        }
        sdl().SDL_GetWindowPosition(window_, &windowedX_, &windowedY_);
        sdl().SDL_GetWindowSize(window_, &windowedW_, &windowedH_);
        sdl().SDL_SetWindowBordered(window_, SDL_FALSE);
        sdl().SDL_SetWindowPosition(window_, screen.x, screen.y);
        sdl().SDL_SetWindowSize(window_, screen.w, screen.h);
        sdl().SDL_RaiseWindow(window_);
        screenSized_ = true;
    } else {
        sdl().SDL_SetWindowBordered(window_, SDL_TRUE);
        sdl().SDL_SetWindowSize(window_, windowedW_, windowedH_);
        sdl().SDL_SetWindowPosition(window_, windowedX_, windowedY_);
        screenSized_ = false;
    }
    // The size the frames are laid out for is the one just set: with no window manager to
    // refuse or adjust it, that is the window's.
    int w = 0, h = 0;
    sdl().SDL_GetWindowSize(window_, &w, &h);
    Director::instance().setWindowSize({static_cast<float>(w), static_cast<float>(h)});
}

void SdlWindow::setIcon(const std::string& pngPath) {
    SDL_Surface* icon = sdl().IMG_Load(pngPath.c_str());
    if (!icon) {
        engine::log("no window icon from %s: %s", pngPath.c_str(), sdl().SDL_GetError());
        return;
    }
    sdl().SDL_SetWindowIcon(window_, icon);
    sdl().SDL_FreeSurface(icon);
}

bool SdlWindow::isFullScreen() const {
    return screenSized_ || (sdl().SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

int SdlWindow::framesDue(double frameSeconds) {
    Uint64 now = sdl().SDL_GetPerformanceCounter();
    if (lastTicks_ == 0) lastTicks_ = now;
    owedSeconds_ += static_cast<double>(now - lastTicks_) /
                    static_cast<double>(sdl().SDL_GetPerformanceFrequency());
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
    sdl().SDL_Delay(1);
}

void SdlWindow::present() {
    if (background_) return;
    ++presented_;
    Director::instance().drawScene(*renderer_);
    sdl().SDL_RenderPresent(sdlRenderer_);
}

void SdlWindow::showNotice(const std::string& title, const std::string& text) {
    // SDL draws the box with the X server's core fonts: a server without any shows nothing.
    if (sdl().SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(),
                                       window_) != 0) {
        engine::log("message box: cannot show it (%s): %s", sdl().SDL_GetError(), text.c_str());
    }
}

}  // namespace engine::sdl
