// The session loop of a game window, shared by the desktop program and the phone library:
// SDL's events (touches, the lifecycle watch, size changes, a reset render device), then every
// fixed step the real clock owes, then one present. In the background the window presents
// nothing and waits for events rather than spinning (SdlWindow::pumpEvents); the game's own
// background hook stops its updates.
#pragma once

#include <functional>

namespace engine::sdl {

class SdlWindow;

struct WindowLoopHooks {
    /// Asked after each round of events; true ends the loop before any frame is stepped (a
    /// stop signal). Empty: never.
    std::function<bool()> stopNow;
    /// One fixed step of `frameSeconds`; false ends the loop at once, with nothing presented
    /// after it (a script's quit or failure).
    std::function<bool()> step;
};

/// Runs until the window closes, the system ends the application, or a hook ends it.
void runWindowLoop(SdlWindow& window, double frameSeconds, const WindowLoopHooks& hooks);

}  // namespace engine::sdl
