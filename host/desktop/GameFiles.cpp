#include "host/desktop/GameFiles.h"

#include <filesystem>
#include <system_error>

#include "host/desktop/DesktopHost.h"

namespace desktop {

namespace fs = std::filesystem;

GameFiles locateGameFiles(const std::string& program) {
    // PREFIX/BINDIR/melvane -> PREFIX/share/melvane, for any bindir one name under the prefix
    // (bin, or games for Debian). The folder alone decides, not the files in it: an installed
    // copy with its archive missing says so rather than quietly falling back to a build folder
    // that may not match it.
    const fs::path bin = fs::path(program).parent_path();
    const fs::path share = bin.parent_path() / "share" / "melvane";
    std::error_code ec;
    if (!bin.empty() && fs::is_directory(share, ec)) {
        const std::string dir = share.lexically_normal().string() + "/";
        return {dir, dir + "resources.melvane", true};
    }
    return {MELVANE_PACKAGE_DIR "/", DesktopHostBridge::builtArchivePath(), false};
}

GameFiles locateGameFiles() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return locateGameFiles(ec ? std::string() : self.string());
}

}  // namespace desktop
