// Message boxes and links for the desktop.
#include "engine/backend/sdl/SdlPlatform.h"

#include <SDL.h>

#include "engine/core/Log.h"

namespace engine::sdl {

void SdlPlatform::openUrl(const std::string& url) {
    RecordingPlatform::openUrl(url);
    engine::log("open link: %s", url.c_str());
    // Only web links are handed to the desktop: the game's links are fixed texts, and
    // anything else (a file or a program) has no business being opened from here.
    bool web = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    if (window_ && web) SDL_OpenURL(url.c_str());
}

void SdlPlatform::messageBox(const std::string& message, const std::string& title) {
    RecordingPlatform::messageBox(message, title);
    engine::log("message box: %s: %s", title.c_str(), message.c_str());
    if (window_) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), message.c_str(),
                                 window_);
    }
}

bool showMessageBoxWithoutWindow(const std::string& message, const std::string& title) {
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), message.c_str(),
                                    nullptr) == 0;
}

}  // namespace engine::sdl
