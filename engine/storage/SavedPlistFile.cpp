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

PlistDict loadSavedPlist(const std::string& path, bool* missing) {
    return loadSavedPlist(Storage::current(), path, missing);
}

PlistDict loadSavedPlist(Storage& storage, const std::string& path, bool* missing) {
    SavedPlistLoad load = readSavedPlist(storage, path);
    if (missing) *missing = load.missing;
    return std::move(load.dict);
}

SavedPlistLoad readSavedPlist(Storage& storage, const std::string& path) {
    using Status = SavedFileRead::Status;
    SavedFiles& saved = storage.saved();
    SavedPlistLoad result;
    SavedFileRead live = saved.read(path);
    if (live.tries > 1 && !live.transient) {
        log("storage: %s could be read only on try %d", path.c_str(), live.tries);
    }
    const std::string backup = path + ".bak";
    SavedFileRead copy = saved.read(backup);
    std::string copyWhy = copy.why;
    std::optional<PlistDict> recovered;
    if (copy.status == Status::Read) recovered = parsePlist(copy.bytes, &copyWhy);
    // Damaged, not a plain file, or unreadable: no copy, and in the way of the next one.
    const bool copyInTheWay = copy.status != Status::Missing && !recovered;
    auto setAsideCopy = [&] {
        if (!copyInTheWay) return;
        std::string why;
        const std::string aside = storage.replace().setAside(backup, why);
        if (aside.empty()) {
            log("storage: %s holds no good copy (%s) and cannot be set aside (%s)", backup.c_str(),
                copyWhy.c_str(), why.c_str());
        } else {
            log("storage: %s holds no good copy (%s); set aside as %s", backup.c_str(),
                copyWhy.c_str(), aside.c_str());
        }
    };

    std::string why = live.why;
    if (live.status == Status::Read) {
        if (auto dict = parsePlist(live.bytes, &why)) {
            saved.allow(path);
            setAsideCopy();
            // The backup is the last good version the game has seen: when the file read was
            // written by someone else (a restore) or after the last checkpoint, a synced copy
            // of it is taken at once, before a damage or a power cut could fall back further.
            if (!recovered || copy.bytes != live.bytes) {
                storage.checkpoints().changed(path, std::move(live.bytes), true);
                storage.checkpoints().soon();
            }
            result.dict = std::move(*dict);
            return result;
        }
    }
    if (live.status == Status::Missing) {
        saved.allow(path);
        if (recovered) {
            // A cleaner, a sync tool, a rename-over cut on FAT: the backup is the progress.
            log("storage: %s is missing; restored the last good copy from %s", path.c_str(),
                backup.c_str());
            saved.writeFileAtomic(path, copy.bytes, false);
            result.dict = std::move(*recovered);
            result.fromBackup = true;
            return result;
        }
        setAsideCopy();
        result.missing = true;
        return result;
    }
    live.bytes = std::string();  // a damaged file of up to the cap is no use held in memory
    const std::string fromCopy = recovered
                                     ? "playing from the last good copy in " + backup
                                     : "no good copy in " + backup + ": playing from empty values";
    if (live.status == Status::CannotOpen) {
        // Not damage: unread. What it holds may be newer progress than anything here, so
        // neither it nor its backup changes, and the player is told (by the store).
        saved.refuse(path);
        log("storage: %s cannot be read (%s); it and %s are left as they are and nothing is "
            "saved in it in this run; %s",
            path.c_str(), why.c_str(), backup.c_str(), fromCopy.c_str());
        result.refused = true;
        result.why = why;
        result.fromBackup = recovered.has_value();
        if (recovered) result.dict = std::move(*recovered);
        return result;
    }
    if (live.status == Status::TooLarge) why = "too large: " + why;
    saved.allow(path);
    std::string reason;
    const std::string aside = storage.replace().setAside(path, reason);
    const std::string outcome = recovered ? "recovered the last good copy from " + backup
                                          : "no good copy in " + backup + ": starting empty";
    if (aside.empty()) {
        // Damage is never a reason to stop saving: the next save replaces it.
        log("storage: %s is damaged (%s) and cannot be set aside (%s); it is saved over; %s",
            path.c_str(), why.c_str(), reason.c_str(), outcome.c_str());
    } else {
        log("storage: %s is damaged (%s); moved aside to %s, %s", path.c_str(), why.c_str(),
            aside.c_str(), outcome.c_str());
    }
    setAsideCopy();
    if (!recovered) return result;
    saved.writeFileAtomic(path, copy.bytes, false);
    result.dict = std::move(*recovered);
    result.fromBackup = true;
    return result;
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
