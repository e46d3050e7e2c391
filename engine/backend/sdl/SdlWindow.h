// The game's desktop window: an SDL2 window with an accelerated renderer (software when
// there is none), mouse and touch as the game's one touch, and the application's
// background/foreground moments from minimising and focus. In the background the window
// presents nothing, every sound is held and the loop sleeps on the event queue; coming back
// resumes both. The game's own hooks run after the window's part. F11 or Alt+Enter toggles
// full screen; Esc presses the close button of the popup on top (Director::pressEscape);
// Ctrl+Q quits as the close button does; the mouse wheel scrolls the list under the pointer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/backend/sdl/SdlRenderer.h"

struct SDL_Window;
union SDL_Event;
struct SDL_MouseWheelEvent;

namespace engine::sdl {

/// What the window tells the application besides touches.
struct WindowHooks {
    std::function<void()> onBackground;  ///< minimised or lost focus
    std::function<void()> onForeground;  ///< restored or focused again
};

class SdlWindow {
public:
    /// Null, with the reason in `error`, when there is no display or SDL cannot open one.
    static std::unique_ptr<SdlWindow> open(const std::string& title, int width, int height,
                                           std::string* error = nullptr);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    /// Handles every pending event: touches go to the director (delivered next frame), size
    /// changes set its window size. In the background it first waits up to a tenth of a
    /// second for an event, so that a stopped game costs no CPU. False once the player
    /// closed the window.
    bool pumpEvents(const WindowHooks& hooks);
    /// Draws the director's scene and shows it; nothing while in the background.
    void present();
    bool inBackground() const { return background_; }
    /// F11 and Alt+Enter: full screen at the desktop's resolution and back.
    void toggleFullScreen();
    bool isFullScreen() const;
    /// The window's icon from a PNG file; a file that cannot be read logs and leaves it as is.
    void setIcon(const std::string& pngPath);
    /// Frames shown so far.
    unsigned long long presentedFrames() const { return presented_; }
    /// Whole frames of `frameSeconds` due by the real clock since the last call; after a
    /// stall (a dragged window, a debugger) it owes at most a quarter second.
    int framesDue(double frameSeconds);
    /// Waits a millisecond: for drivers without vsync, when no frame is due.
    void idle();

    SDL_Window* sdlWindow() const { return window_; }
    SdlRenderer& renderer() { return *renderer_; }

private:
    struct Token {};

public:
    explicit SdlWindow(Token) {}

private:
    void handle(const SDL_Event& event, const WindowHooks& hooks, bool& open);
    void scrollAtMouse(const SDL_MouseWheelEvent& wheel);
    void goBackground(const WindowHooks& hooks);
    void goForeground(const WindowHooks& hooks);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdlRenderer_ = nullptr;
    std::unique_ptr<SdlRenderer> renderer_;
    bool touching_ = false;
    long long finger_ = -1;  // the finger that owns the touch, -1 for the mouse
    float lastX_ = 0.f, lastY_ = 0.f;
    bool background_ = false;
    unsigned long long lastTicks_ = 0;
    double owedSeconds_ = 0.0;
    unsigned long long presented_ = 0;
};

}  // namespace engine::sdl
