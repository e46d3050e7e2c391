#include "host/desktop/GameFiles.h"

#include <stdlib.h>
#include <sys/auxv.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace desktop {

namespace fs = std::filesystem;

GameFiles locateGameFiles(const std::string& program, const std::string& dataFromProgram) {
    if (program.empty()) return {};
    const fs::path folder = fs::path(program).parent_path();
    std::error_code ec;
    if (fs::is_regular_file(folder / kBuildFolderMarker, ec)) {
        // The marker's first line leads from the program's folder to the build folder ("."
        // for the game, ".." for the test programs), which holds package/ and the archive
        // (host/CMakeLists.txt).
        std::ifstream marker(folder / kBuildFolderMarker);
        std::string toBuild;
        std::getline(marker, toBuild);
        if (toBuild.empty()) toBuild = ".";
        const std::string dir = (folder / toBuild).lexically_normal().string();
        const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
        return {base + "package/", base + "resources.melvane", false};
    }
    // The layout alone decides, not the files in it: an installed copy with its archive
    // missing says so rather than quietly using something else.
    const std::string dir = (folder / dataFromProgram).lexically_normal().string() + "/";
    return {dir, dir + "resources.melvane", true};
}

GameFiles locateGameFiles(const std::string& program) {
    return locateGameFiles(program, MELVANE_DATA_FROM_PROGRAM);
}

GameFiles locateGameFiles() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        // No /proc: the name the program was started by, read while the working folder is
        // still the one it was started in.
        self.clear();
        if (const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN))) {
            if (char* real = realpath(name, nullptr)) {
                self = real;
                free(real);
            }
        }
    }
    return locateGameFiles(self.string());
}

}  // namespace desktop
