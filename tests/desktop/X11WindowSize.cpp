/*
 * Gets the X display and window handles from SDL and asks Xlib for the size; builds without X11
 * always answer false.
 */
#include "X11WindowSize.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace melvane::testing {

bool realX11WindowSize(SDL_Window* window, int& width, int& height) {
#if defined(MELVANE_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL checks this version before filling the struct, so it must be set first.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    XWindowAttributes attributes{};
    // Zero is Xlib's failure status.
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0) {
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    return true;
#else
    (void)window, (void)width, (void)height;
    return false;
#endif
}

}  // namespace melvane::testing
