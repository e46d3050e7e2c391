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
#include "engine/storage/FileSystem.h"
#include "engine/storage/FileUtils.h"

namespace engine {
namespace {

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
        FileSystem& fs = fileSystem();
        if (fs.renameNoReplace(path, target) == 0) return target;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without no-replace renames: a hard link refuses a taken name too.
            if (fs.link(path, target) == 0) {
                fs.unlink(path);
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
    FileUtils::instance().writeFileAtomic(path, backupRead.bytes, true);
    return std::move(*recovered);
}

bool saveSavedPlist(const std::string& path, const PlistDict& dict,
                    const PlistWriteOptions& options) {
    if (refusedFiles().refused(path)) return false;
    return FileUtils::instance().writeFileAtomic(path, serializePlist(dict, options), true);
}

}  // namespace engine
