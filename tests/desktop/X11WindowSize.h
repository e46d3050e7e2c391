// The size an X window really has, as the X server says: SDL's own idea of it can be wrong
// (full screen asked of a display without a window manager). Kept apart from the tests
// because Xlib's macros (None, Bool, Status) clash with GoogleTest's names.
#pragma once

struct SDL_Window;

namespace melvane::testing {

/// False when the window is not on X11 (or X11 was not built in): then nothing is written.
bool realX11WindowSize(SDL_Window* window, int& width, int& height);

}  // namespace melvane::testing
