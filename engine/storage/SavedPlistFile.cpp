#include "engine/storage/SavedPlistFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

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

// The saved files that were there at load but could not be read (or set aside). Saving over one
// would destroy what it holds, so they are not saved in this run; the log says so once.
class RefusedFiles {
public:
    void refuse(const std::string& path) {
        std::lock_guard lock(mutex_);
        paths_.insert_or_assign(path, false);
    }
    void allow(const std::string& path) {
        std::lock_guard lock(mutex_);
        paths_.erase(path);
    }
    bool refused(const std::string& path) {
        std::lock_guard lock(mutex_);
        auto it = paths_.find(path);
        if (it == paths_.end()) return false;
        if (!it->second) {
            log("storage: not saving %s: it could not be read at start and is kept as it is",
                path.c_str());
            it->second = true;
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::map<std::string, bool> paths_;  // path -> the log has said so
};

RefusedFiles& refusedFiles() {
    static RefusedFiles files;
    return files;
}

// Renames a damaged `path` to the first free name of "<path>.damaged", "<path>.damaged-2" ...:
// an earlier damaged copy is never overwritten. The new name, or "" (and why) when it failed.
std::string moveAside(const std::string& path, std::string& why) {
    for (int n = 1; n <= 100; ++n) {
        std::string target = path + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n));
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return target;
        }
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without no-replace renames: a hard link refuses a taken name too.
            if (::link(path.c_str(), target.c_str()) == 0) {
                ::unlink(path.c_str());
                return target;
            }
        }
        if (errno != EEXIST) {
            why = std::strerror(errno);
            return "";
        }
    }
    why = "a hundred damaged copies are there already";
    return "";
}

}  // namespace

PlistDict loadSavedPlist(const std::string& path, bool* missing) {
    if (missing) *missing = false;
    using Status = SavedFileRead::Status;
    SavedFileRead live = readSavedFile(path);
    std::string why = live.why;
    if (live.status == Status::Missing) {
        refusedFiles().allow(path);
        if (missing) *missing = true;
        return {};
    }
    if (live.status == Status::Read) {
        if (auto dict = parsePlist(live.bytes, &why)) {
            refusedFiles().allow(path);
            return std::move(*dict);
        }
    } else if (live.status == Status::TooLarge) {
        why = "too large: " + why;
    }
    live.bytes = std::string();  // a damaged file of up to the cap is no use held in memory

    const std::string backup = path + ".bak";
    std::optional<PlistDict> recovered;
    SavedFileRead backupRead = readSavedFile(backup);
    if (backupRead.status == Status::Read) recovered = parsePlist(backupRead.bytes);
    const std::string fromBackup = recovered ? "reading the last good copy from " + backup
                                             : "no good copy in " + backup + ": starting empty";

    if (live.status == Status::CannotOpen) {
        // Not damaged: unread. What it holds may be the player's progress, so it stays.
        refusedFiles().refuse(path);
        log("storage: %s cannot be read (%s); it is left as it is and not saved over in this "
            "run; %s",
            path.c_str(), why.c_str(), fromBackup.c_str());
        return recovered ? std::move(*recovered) : PlistDict{};
    }
    std::string reason;
    const std::string aside = moveAside(path, reason);
    if (aside.empty()) {
        refusedFiles().refuse(path);
        log("storage: %s is damaged (%s) and cannot be moved aside (%s); it is left as it is and "
            "not saved over in this run; %s",
            path.c_str(), why.c_str(), reason.c_str(), fromBackup.c_str());
        return recovered ? std::move(*recovered) : PlistDict{};
    }
    refusedFiles().allow(path);
    const std::string outcome = recovered ? "recovered the last good copy from " + backup
                                          : "no good copy in " + backup + ": starting empty";
    log("storage: %s is damaged (%s); moved aside to %s, %s", path.c_str(), why.c_str(),
        aside.c_str(), outcome.c_str());
    if (!recovered) return {};
    FileUtils::instance().writeFileAtomic(path, backupRead.bytes);
    return std::move(*recovered);
}

bool saveSavedPlist(const std::string& path, const PlistDict& dict,
                    const PlistWriteOptions& options) {
    if (refusedFiles().refused(path)) return false;
    return replaceKeepingBackup(path, serializePlist(dict, options));
}

}  // namespace engine
