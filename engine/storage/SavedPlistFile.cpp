#include "engine/storage/SavedPlistFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/Storage.h"

namespace engine {
namespace {

// Renames a damaged `path` to the first free name of "<path>.damaged", "<path>.damaged-2" ...:
// an earlier damaged copy is never overwritten. The new name, or "" (and why) when it failed.
std::string moveAside(FileSystem& fs, const std::string& path, std::string& why) {
    for (int n = 1; n <= 100; ++n) {
        std::string target = path + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n));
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
    return loadSavedPlist(Storage::current(), path, missing);
}

PlistDict loadSavedPlist(Storage& storage, const std::string& path, bool* missing) {
    if (missing) *missing = false;
    using Status = SavedFileRead::Status;
    SavedFiles& saved = storage.saved();
    SavedFileRead live = saved.read(path);
    std::string why = live.why;
    if (live.status == Status::Missing) {
        saved.allow(path);
        if (missing) *missing = true;
        return {};
    }
    const std::string backup = path + ".bak";
    if (live.status == Status::Read) {
        if (auto dict = parsePlist(live.bytes, &why)) {
            saved.allow(path);
            // The backup is the last good version the game has seen: when the file read was
            // written by someone else (a restore) or after the last checkpoint, a synced copy
            // of it is taken at once, before a damage or a power cut could fall back further.
            SavedFileRead copy = saved.read(backup);
            if (copy.status == Status::Missing ||
                (copy.status == Status::Read && copy.bytes != live.bytes)) {
                storage.checkpoints().changed(path, std::move(live.bytes), true);
                storage.checkpoints().soon();
            }
            return std::move(*dict);
        }
    } else if (live.status == Status::TooLarge) {
        why = "too large: " + why;
    }
    live.bytes = std::string();  // a damaged file of up to the cap is no use held in memory

    std::optional<PlistDict> recovered;
    SavedFileRead backupRead = saved.read(backup);
    if (backupRead.status == Status::Read) recovered = parsePlist(backupRead.bytes);
    const std::string fromBackup = recovered ? "reading the last good copy from " + backup
                                             : "no good copy in " + backup + ": starting empty";

    if (live.status == Status::CannotOpen) {
        // Not damaged: unread. What it holds may be the player's progress, so it stays.
        saved.refuse(path);
        log("storage: %s cannot be read (%s); it is left as it is and not saved over in this "
            "run; %s",
            path.c_str(), why.c_str(), fromBackup.c_str());
        return recovered ? std::move(*recovered) : PlistDict{};
    }
    std::string reason;
    const std::string aside = moveAside(storage.fileSystem(), path, reason);
    if (aside.empty()) {
        saved.refuse(path);
        log("storage: %s is damaged (%s) and cannot be moved aside (%s); it is left as it is and "
            "not saved over in this run; %s",
            path.c_str(), why.c_str(), reason.c_str(), fromBackup.c_str());
        return recovered ? std::move(*recovered) : PlistDict{};
    }
    saved.allow(path);
    const std::string outcome = recovered ? "recovered the last good copy from " + backup
                                          : "no good copy in " + backup + ": starting empty";
    log("storage: %s is damaged (%s); moved aside to %s, %s", path.c_str(), why.c_str(),
        aside.c_str(), outcome.c_str());
    if (!recovered) return {};
    saved.writeFileAtomic(path, backupRead.bytes, true);
    return std::move(*recovered);
}

bool saveSavedPlist(const std::string& path, const PlistDict& dict,
                    const PlistWriteOptions& options) {
    return saveSavedPlist(Storage::current(), path, dict, options);
}

bool saveSavedPlist(Storage& storage, const std::string& path, const PlistDict& dict,
                    const PlistWriteOptions& options) {
    if (storage.saved().refused(path)) return false;
    return storage.saved().writeFileAtomic(path, serializePlist(dict, options), true);
}

}  // namespace engine
