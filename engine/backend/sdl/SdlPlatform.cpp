// Message boxes and links for the desktop.
#include "engine/backend/sdl/SdlPlatform.h"

#include "engine/backend/sdl/SdlLibraries.h"
#include "engine/core/Log.h"

namespace engine::sdl {

void SdlPlatform::openUrl(const std::string& url) {
    RecordingPlatform::openUrl(url);
    engine::log("open link: %s", url.c_str());
    // Only web links are handed to the desktop: the game's links are fixed texts, and
    // anything else (a file or a program) has no business being opened from here.
    bool web = url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
    if (window_ && web) sdl().SDL_OpenURL(url.c_str());
}

void SdlPlatform::messageBox(const std::string& message, const std::string& title) {
    RecordingPlatform::messageBox(message, title);
    engine::log("message box: %s: %s", title.c_str(), message.c_str());
    if (window_ && sdl().SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(),
                                                  message.c_str(), window_) != 0) {
        engine::log("message box: cannot show it (%s): %s", sdl().SDL_GetError(), message.c_str());
    }
}

bool showMessageBoxWithoutWindow(const std::string& message, const std::string& title) {
    std::string why;
    if (loadSdl(&why) == nullptr) {
        engine::log("message box: cannot show it (%s): %s", why.c_str(), message.c_str());
        return false;
    }
    // The box needs the video subsystem, which no window has started yet.
    if (sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        engine::log("message box: cannot show it (%s): %s", sdl().SDL_GetError(), message.c_str());
        return false;
    }
    const bool shown = sdl().SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(),
                                                      message.c_str(), nullptr) == 0;
    if (!shown)
        engine::log("message box: cannot show it (%s): %s", sdl().SDL_GetError(), message.c_str());
    sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return shown;
}

}  // namespace engine::sdl
