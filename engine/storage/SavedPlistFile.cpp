#include "engine/storage/SavedPlistFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/core/Log.h"
#include "engine/storage/FileUtils.h"

namespace engine {
namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Keeps the version about to be replaced as "<path>.bak". A hard link shares the old inode,
// which the rename in writeFileAtomic then detaches from `path`, so the backup is a real copy
// of the previous content without writing it again. Linking the *new* file instead would give
// two names for one inode, and damage to one would be damage to both.
void keepPreviousVersion(const std::string& path) {
    if (!exists(path)) return;
    const std::string backup = path + ".bak";
    const std::string linkTmp = backup + ".tmp";
    ::unlink(linkTmp.c_str());
    if (::link(path.c_str(), linkTmp.c_str()) == 0) {
        if (::rename(linkTmp.c_str(), backup.c_str()) != 0) ::unlink(linkTmp.c_str());
        return;
    }
    // Some file systems have no hard links: copy the bytes instead.
    if (auto bytes = FileUtils::instance().readFile(path)) {
        FileUtils::instance().writeFileAtomic(backup, *bytes);
    }
}

}  // namespace

PlistDict loadSavedPlist(const std::string& path) {
    auto& files = FileUtils::instance();
    std::string why;
    if (auto bytes = files.readFile(path)) {
        if (auto dict = parsePlist(*bytes, &why)) return std::move(*dict);
    } else if (!exists(path)) {
        return {};
    } else {
        why = "cannot be read";
    }

    const std::string damaged = path + ".damaged";
    const std::string backup = path + ".bak";
    const bool movedAside = ::rename(path.c_str(), damaged.c_str()) == 0;
    std::optional<PlistDict> recovered;
    std::optional<std::string> backupBytes = files.readFile(backup);
    if (backupBytes) recovered = parsePlist(*backupBytes);

    const char* aside = movedAside ? "moved aside to" : "could not be moved aside to";
    if (recovered) {
        log("storage: %s is damaged (%s); %s %s, recovered the last good copy from %s",
            path.c_str(), why.c_str(), aside, damaged.c_str(), backup.c_str());
        files.writeFileAtomic(path, *backupBytes);
        return std::move(*recovered);
    }
    log("storage: %s is damaged (%s); %s %s, no good copy in %s: starting empty", path.c_str(),
        why.c_str(), aside, damaged.c_str(), backup.c_str());
    return {};
}

bool saveSavedPlist(const std::string& path, const PlistDict& dict,
                    const PlistWriteOptions& options) {
    const std::string bytes = serializePlist(dict, options);
    keepPreviousVersion(path);
    return FileUtils::instance().writeFileAtomic(path, bytes);
}

}  // namespace engine
