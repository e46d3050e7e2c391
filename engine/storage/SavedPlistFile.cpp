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

bool sameInode(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The version about to be replaced, as a second name of its inode under a fresh temporary name
// ("" when there is no regular file to keep). A hard link costs no data write; it only becomes
// "<path>.bak" once the new content is in place under `path` (the rename detaches the old inode
// from `path`), so a failed save never leaves the backup and the live file as one inode, where
// damage to one would be damage to both.
std::string linkPreviousVersion(const std::string& path, const std::string& dir,
                                const std::string& stem) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(dir, stem + ".bak");
        if (::link(path.c_str(), name.c_str()) == 0) return name;
        if (errno != EEXIST) break;
    }
    return "";
}

// Keeps the replaced version as "<path>.bak" around the write of the new one; false when the
// write failed.
bool replaceKeepingBackup(const std::string& path, const std::string& bytes) {
    auto& files = FileUtils::instance();
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string backup = path + ".bak";

    const std::string previous = linkPreviousVersion(path, dir, stem);
    if (previous.empty() && exists(path)) {
        // Some file systems have no hard links: copy the bytes instead (a file of its own).
        if (auto old = files.readFile(path)) files.writeFileAtomic(backup, *old);
    }
    const bool saved = files.writeFileAtomic(path, bytes);
    if (previous.empty()) return saved;
    if (!saved || ::rename(previous.c_str(), backup.c_str()) != 0) {
        ::unlink(previous.c_str());
    } else if (sameInode(backup, path)) {
        // Only a process writing the same folder behind our back gets here; a backup that is
        // the live file is no backup.
        ::unlink(backup.c_str());
    }
    return saved;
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
    return replaceKeepingBackup(path, serializePlist(dict, options));
}

}  // namespace engine
