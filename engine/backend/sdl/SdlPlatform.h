// Device services on the desktop. In a window, message boxes are real SDL message boxes and
// links open in the user's browser; headless runs only log them (and keep a record).
#pragma once

#include "engine/core/Platform.h"

struct SDL_Window;

namespace engine::sdl {

class SdlPlatform : public RecordingPlatform {
public:
    /// `window` null: headless, nothing is shown or opened.
    explicit SdlPlatform(SDL_Window* window) : window_(window) {}

    void openUrl(const std::string& url) override;
    void messageBox(const std::string& message, const std::string& title) override;

private:
    SDL_Window* window_;
};

/// A desktop message box shown before the game has a window (the start is refused); returns
/// once the player closes it. False when the desktop cannot show one (no display).
bool showMessageBoxWithoutWindow(const std::string& message, const std::string& title);

}  // namespace engine::sdl
