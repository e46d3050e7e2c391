#include "host/desktop/CacheFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/core/Log.h"
#include "engine/storage/AtomicReplace.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/Storage.h"
#include "host/desktop/ResourceArchive.h"
#include "host/desktop/TrustedFolders.h"

namespace desktop {
namespace {

bool absolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Makes `path` and the folders above it that are missing (0700, as every folder of ours),
// through the storage's seam; true when a folder is there.
bool makeFolders(engine::Storage& storage, const std::string& path) {
    struct stat st;
    return storage.replace().makeFolders(path) && storage.fileSystem().stat(path, &st) == 0 &&
           S_ISDIR(st.st_mode);
}

}  // namespace

std::string defaultCacheFolder(const std::string& withoutHome) {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); absolute(xdg)) {
        return withoutTrailingSlash(xdg) + "/melvane";
    }
    if (const char* home = std::getenv("HOME"); absolute(home)) {
        return withoutTrailingSlash(home) + "/.cache/melvane";
    }
    return withoutHome;
}

void moveOldCache(const std::string& writablePath, const std::string& cacheDir,
                  engine::Storage* storageIn) {
    engine::Storage& storage = storageIn ? *storageIn : engine::Storage::current();
    engine::FileSystem& files = storage.fileSystem();
    const std::string old = writablePath + "cache";
    if (withoutTrailingSlash(cacheDir) == old) return;
    // Only a real folder (not a link) holding our stamp is a cache of ours; anything else
    // called "cache" in the data folder is the player's and stays.
    struct stat st;
    if (files.lstat(old, &st) != 0 || !S_ISDIR(st.st_mode)) return;
    const std::string stamp = old + "/" + kCacheStampName;
    if (files.lstat(stamp, &st) != 0 || !S_ISREG(st.st_mode)) return;

    const std::string target = withoutTrailingSlash(cacheDir);
    const char* why = nullptr;
    if (files.lstat(target, &st) == 0) {
        why = "the new one already exists";
    } else if (!makeFolders(storage, std::filesystem::path(target).parent_path().string())) {
        why = std::strerror(errno);
    } else if (files.renameNoReplace(old, target) != 0) {
        // EXDEV: another file system; copying 8 MB that the archive gives back is not worth it.
        why = std::strerror(errno);
    }
    if (why) {
        engine::log("resource cache: the old one in %s is no longer used (%s); it may be removed",
                    old.c_str(), why);
    } else {
        engine::log("resource cache moved from %s to %s", old.c_str(), target.c_str());
    }
}

std::string prepareCacheFolder(const std::string& writablePath, std::string* error,
                               engine::Storage* storageIn) {
    engine::Storage& storage = storageIn ? *storageIn : engine::Storage::current();
    const std::string fallback = writablePath + "cache";
    const std::string folder = defaultCacheFolder(fallback);
    moveOldCache(writablePath, folder, &storage);
    std::string why;
    const bool made = makeFolders(storage, folder);
    if (!made) {
        why = std::strerror(errno);
    } else if (melvane::trustFolder(folder, "the cache folder", melvane::FolderOrigin::GameDefault,
                                    why)) {
        return folder;
    }
    if (folder == fallback) {
        if (!made) return folder;  // the unpack says what fails
    } else {
        // A home that cannot be written (read-only, full, not a folder), or a cache folder
        // another user made, must not stop a game whose data folder works: the content goes
        // into the data folder, which is the player's.
        engine::log("resource cache: cannot use %s (%s); using %s", folder.c_str(), why.c_str(),
                    fallback.c_str());
        why.clear();
        struct stat st;
        if (storage.fileSystem().lstat(fallback, &st) != 0 ||
            melvane::trustFolder(fallback, "the cache folder", melvane::FolderOrigin::GameDefault,
                                 why)) {
            return fallback;
        }
    }
    if (error) *error = why;
    return {};
}

}  // namespace desktop
