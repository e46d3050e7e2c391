// A window whose X server goes away (the player logs out, the server dies): Xlib calls its I/O
// error handler and then exit(1) in the middle of whatever call found the connection gone, and
// SDL's X11 driver talks to the server through Xlib. Left to that, the game would end without
// its exit checkpoint (backups behind, temporaries left). The handler installed here takes the
// checkpoint first and ends the process with kExitDisplayLost and one log line.
#pragma once

#include <functional>

namespace desktop {

/// Once the window is open: where the game talks to an X server through Xlib, a lost
/// connection runs `exitCheckpoint` on the thread that found it (the main thread: SDL makes
/// its X calls there, between frames) and ends the process. Nothing where there is no Xlib
/// (Wayland, headless). The handler is the process's: a later call replaces the checkpoint.
void takeExitCheckpointWhenDisplayIsLost(std::function<void()> exitCheckpoint);

}  // namespace desktop
