// Where the desktop program finds its read-only files: the package files the game opens before
// the resource archive is unpacked (the music, the splash picture) and the archive itself.
//
// An installed copy is PREFIX/bin/melvane with its files in PREFIX/share/melvane/, found from
// the program's own location, so a prefix that is moved or unpacked anywhere still works and
// nothing is taken from the build folder. A program run from its build folder (build/melvane)
// uses what that build made.
#pragma once

#include <string>

namespace desktop {

struct GameFiles {
    std::string packageDir;   ///< ends with '/'
    std::string archivePath;  ///< the encrypted resource archive
    bool installed = false;   ///< found beside the program, not in the build folder
};

/// The files of the running program (its location read from /proc/self/exe).
GameFiles locateGameFiles();
/// The files of the program at `program`, an absolute path.
GameFiles locateGameFiles(const std::string& program);

}  // namespace desktop
