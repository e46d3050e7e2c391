// One run of the game from the command line: boots the engine, the services, the desktop host
// and the GameApp, then plays in a window or headless, driven by a script when one is given.
#pragma once

#include <string>
#include <vector>

#include "host/desktop/CommandLine.h"

namespace melvane {

/// Exit statuses of the command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitInternalError = 1;
inline constexpr int kExitBadInput = 2;
/// Another copy of the game holds the data folder; nothing was changed.
inline constexpr int kExitAlreadyRunning = 3;
/// The window's display went away (an X server ending at a logout); saved before the end.
inline constexpr int kExitDisplayLost = 4;

/// Runs the game as `melvane` would with these arguments (program name left out); messages go
/// to stdout and stderr. Returns the exit status.
int runCommandLine(const std::vector<std::string>& args);

/// Runs already parsed options.
int runGame(const CommandLineOptions& options);

}  // namespace melvane
