// Where the desktop program finds its read-only files: the package files the game opens before
// the resource archive is unpacked (the music, the splash picture) and the archive itself.
//
// An installed copy finds them from its own location: the install's data folder as seen from
// its program folder ("../share/melvane" for bin/ or games/, "../../share/melvane" for
// libexec/melvane/), worked out when the build is configured. So a prefix that is moved or
// unpacked anywhere still works, and nothing is taken from the build folder. A program in its
// build folder knows it from the marker file the build writes beside it, and uses what that
// build made beside it; no folder of the build machine is compiled in.
#pragma once

#include <string>

namespace desktop {

/// The marker file the build writes beside the programs it makes; never installed. Its first
/// line is the way from the program's folder to the build folder.
inline constexpr const char* kBuildFolderMarker = "melvane.build-folder";

struct GameFiles {
    std::string packageDir;   ///< ends with '/'; empty when the program's location is unknown
    std::string archivePath;  ///< the encrypted resource archive
    bool installed = false;   ///< an installed copy, not a program in its build folder
};

/// The files of the running program (its location read from /proc/self/exe, or else from the
/// name it was started by).
GameFiles locateGameFiles();
/// The files of the program at `program`, an absolute path, installed with its data folder at
/// `dataFromProgram` (relative to the program's folder).
GameFiles locateGameFiles(const std::string& program, const std::string& dataFromProgram);
/// The same, with the install layout this program was built for.
GameFiles locateGameFiles(const std::string& program);

}  // namespace desktop
