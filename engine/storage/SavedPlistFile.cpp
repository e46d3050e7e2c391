#include "engine/storage/SavedPlistFile.h"

#include <sys/stat.h>

#include <cerrno>

#include "engine/core/Log.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/FileUtils.h"

namespace engine {
namespace {

bool exists(const std::string& path) {
    struct stat st;
    return fileSystem().lstat(path, &st) == 0;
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
    const bool movedAside = fileSystem().rename(path, damaged) == 0;
    std::optional<PlistDict> recovered;
    std::optional<std::string> backupBytes = files.readFile(backup);
    if (backupBytes) recovered = parsePlist(*backupBytes);

    const char* aside = movedAside ? "moved aside to" : "could not be moved aside to";
    if (recovered) {
        log("storage: %s is damaged (%s); %s %s, recovered the last good copy from %s",
            path.c_str(), why.c_str(), aside, damaged.c_str(), backup.c_str());
        files.writeFileAtomic(path, *backupBytes, true);
        return std::move(*recovered);
    }
    log("storage: %s is damaged (%s); %s %s, no good copy in %s: starting empty", path.c_str(),
        why.c_str(), aside, damaged.c_str(), backup.c_str());
    return {};
}

bool saveSavedPlist(const std::string& path, const PlistDict& dict,
                    const PlistWriteOptions& options) {
    return FileUtils::instance().writeFileAtomic(path, serializePlist(dict, options), true);
}

}  // namespace engine
