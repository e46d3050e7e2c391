// The game's desktop window: an SDL2 window with an accelerated renderer (software when
// there is none), mouse and touch as the game's one touch, and the application's lifecycle.
// The background is a window that cannot be seen (minimised or hidden) or an application the
// system sent away (SDL's will-enter-background); focus loss is not. Those moments, coming
// back, low memory and the system ending the application are answered in an SDL event watch,
// before the event that brings them returns, because a phone may freeze or end the process
// right after: the game's hook, the sounds, the checkpoint and the presents, in the order
// engine::enterBackground gives. A watch called on another thread (a phone's activity thread)
// hands the moment to the main thread and waits for its answer, so game code stays on the
// main thread. F11 or Alt+Enter toggles full screen; Esc presses the close button of the
// popup on top (Director::pressEscape); Ctrl+Q quits as the close button does; F12 asks the
// host for a bug report (setReportKey); the mouse
// wheel scrolls the list under the pointer. SDL's render-targets and render-device resets (a
// phone's lost GL context) make the renderer load every picture and text again.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/backend/sdl/SdlRenderer.h"
#include "engine/core/Geometry.h"

struct SDL_Window;
union SDL_Event;
struct SDL_MouseWheelEvent;

namespace engine::sdl {

/// The game's hooks for the application's moments.
struct WindowHooks {
    std::function<void()> onBackground;  ///< no longer seen
    std::function<void()> onForeground;  ///< seen again
};

/// What the window answers; SDL's lifecycle and window events map onto these.
enum class AppMoment { Background, Foreground, Terminating, LowMemory };

class SdlWindow {
public:
    /// Null, with the reason in `error`, when there is no display or SDL cannot open one.
    static std::unique_ptr<SdlWindow> open(const std::string& title, int width, int height,
                                           std::string* error = nullptr);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    /// The game's hooks; the lifecycle watch may run them whenever an event is pushed.
    void setHooks(WindowHooks hooks) { hooks_ = std::move(hooks); }
    /// F12: the player asks for a bug report (empty: the key does nothing).
    void setReportKey(std::function<void()> onKey) { reportKey_ = std::move(onKey); }
    /// Told of every wheel turn the window takes: the point in design units and the notches.
    void setWheelObserver(std::function<void(Vec2 design, Vec2 notches)> observer) {
        wheelObserver_ = std::move(observer);
    }
    /// Told after the window freed what it could at the system's low-memory call, and when the
    /// keyboard focus comes or goes (which changes nothing in the game): for the recording.
    void setMomentObservers(std::function<void()> lowMemory, std::function<void(bool)> focus) {
        lowMemoryObserver_ = std::move(lowMemory);
        focusObserver_ = std::move(focus);
    }
    /// Asks for a new size in pixels (the size event that follows tells the game).
    void resize(int width, int height);
    /// Scrolls the list at `design` by `notches` before the next frame, as the wheel does.
    static void scrollAt(Vec2 design, Vec2 notches);
    /// A box over the window the player closes, the host's own: unlike engine::messageBox it
    /// is not among the platform's recorded boxes (nor in a dump).
    void showNotice(const std::string& title, const std::string& text);
    /// Handles every pending event: touches go to the director (delivered next frame), size
    /// changes set its window size. In the background it first waits up to a tenth of a
    /// second for an event, so that a stopped game costs no CPU. False once the player
    /// closed the window or the system ended the application.
    bool pumpEvents();
    /// Draws the director's scene and shows it; nothing while in the background.
    void present();
    bool inBackground() const { return background_; }
    /// F11 and Alt+Enter: full screen at the desktop's resolution and back. On an X display
    /// that no window manager serves, where asking for full screen changes nothing but what
    /// SDL believes the window's size is, the window itself goes borderless over the whole
    /// screen instead, and comes back to its place and size.
    void toggleFullScreen();
    bool isFullScreen() const;
    /// The window's icon from a PNG file; a file that cannot be read logs and leaves it as is.
    void setIcon(const std::string& pngPath);
    /// Frames shown so far.
    unsigned long long presentedFrames() const { return presented_; }
    /// Answers one moment on the main thread; the event watch calls it.
    void answer(AppMoment moment);
    /// Whole frames of `frameSeconds` due by the real clock since the last call; after a
    /// stall (a dragged window, a debugger) it owes at most a quarter second.
    int framesDue(double frameSeconds);
    /// Waits a millisecond: for drivers without vsync, when no frame is due.
    void idle();

    /// What a lost GL context does to the window: its SDL renderer goes, with every texture
    /// made on it, and a new one is made on the same window. Frames stay black until SDL's
    /// render-device reset arrives (SDL sends it when it remade the context; a test pushes
    /// it), which rebuilds the pictures. False (and why) when no renderer can be made.
    bool remakeRenderer(std::string* error = nullptr);

    SDL_Window* sdlWindow() const { return window_; }
    SdlRenderer& renderer() { return *renderer_; }

private:
    struct Token {};

public:
    explicit SdlWindow(Token) {}

private:
    static int watchLifecycle(void* window, SDL_Event* event);
    /// From the watch on another thread: queued for the main thread, waited for.
    void answerFromMainThread(AppMoment moment);
    void answerHandedOver();
    void handle(const SDL_Event& event, bool& open);
    void scrollAtMouse(const SDL_MouseWheelEvent& wheel);
    void goBackground();
    void goForeground();
    void releaseMemory();
    /// SDL's render-targets or render-device reset: every texture is made again from the files.
    void rebuildPictures();
    /// The full screen of a display without a window manager: the window made borderless and
    /// screen-sized by itself.
    void toggleScreenSizedWindow();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdlRenderer_ = nullptr;
    std::unique_ptr<SdlRenderer> renderer_;
    bool touching_ = false;
    long long finger_ = -1;  // the finger that owns the touch, -1 for the mouse
    float lastX_ = 0.f, lastY_ = 0.f;
    WindowHooks hooks_;
    std::function<void()> reportKey_;
    std::function<void(Vec2, Vec2)> wheelObserver_;
    std::function<void()> lowMemoryObserver_;
    std::function<void(bool)> focusObserver_;
    bool background_ = false;
    bool terminated_ = false;
    std::thread::id mainThread_;
    bool watching_ = false;
    std::mutex handoverMutex_;
    std::condition_variable handoverDone_;
    std::vector<AppMoment> handedOver_;
    unsigned long long handoversAsked_ = 0, handoversAnswered_ = 0;
    unsigned long long lastTicks_ = 0;
    double owedSeconds_ = 0.0;
    unsigned long long presented_ = 0;
    bool screenSized_ = false;
    int windowedX_ = 0, windowedY_ = 0, windowedW_ = 0, windowedH_ = 0;
};

}  // namespace engine::sdl
