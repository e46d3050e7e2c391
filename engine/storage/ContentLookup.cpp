/*
 * Turns content names into full paths and reads whole files through the storage's file system. A
 * read starts with the same lookup as a plain path query, so both share the map of names already
 * found. Changing the search paths or the package root empties that map first, because a
 * remembered path may no longer be the first match. The mutex covers only the map, so the paths
 * must not be changed while another thread is looking something up.
 */
#include "engine/storage/ContentLookup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "engine/storage/FileSystem.h"
#include "engine/storage/Paths.h"
#include "engine/storage/Storage.h"

namespace engine {

bool ContentLookup::isRegularFile(const std::string& path) const {
    struct stat st;
    return storage_.fileSystem().stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void ContentLookup::forgetFound() {
    MutexLock lock(foundMutex_);
    found_.clear();
}

void ContentLookup::setSearchPaths(std::vector<std::string> paths) {
    forgetFound();
    searchPaths_.clear();
    for (auto& p : paths) searchPaths_.push_back(withSeparator(std::move(p)));
}

void ContentLookup::addSearchPath(std::string path, bool front) {
    forgetFound();
    path = withSeparator(std::move(path));
    if (front) {
        searchPaths_.insert(searchPaths_.begin(), std::move(path));
    } else {
        searchPaths_.push_back(std::move(path));
    }
}

void ContentLookup::setPackageRoot(std::string dir) {
    forgetFound();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    packageRoot_ = std::move(dir);
}

std::string ContentLookup::fullPathForFilename(const std::string& name) const {
    if (name.empty()) return "";
    // An absolute name skips the map and is checked on the disk at each call.
    if (name.front() == '/') return isRegularFile(name) ? name : "";
    if (searchPaths_.empty() && packageRoot_.empty()) return isRegularFile(name) ? name : "";
    {
        MutexLock lock(foundMutex_);
        auto it = found_.find(name);
        if (it != found_.end()) return it->second;
    }
    std::string path;
    for (const auto& dir : searchPaths_) {
        std::string candidate = dir + name;
        if (isRegularFile(candidate)) {
            path = std::move(candidate);
            break;
        }
    }
    if (path.empty() && !packageRoot_.empty()) {
        std::string candidate = packageRoot_ + name;
        if (isRegularFile(candidate)) path = std::move(candidate);
    }
    // Only hits are remembered, so a name that was missing is searched for again next time. The
    // lock is not held during the disk checks; if two threads find the same name, emplace keeps
    // the first entry.
    if (!path.empty()) {
        MutexLock lock(foundMutex_);
        found_.emplace(name, path);
    }
    return path;
}

std::optional<std::string> ContentLookup::readFile(const std::string& pathOrName) const {
    std::string path = fullPathForFilename(pathOrName);
    if (path.empty()) return std::nullopt;
    FileSystem& fs = storage_.fileSystem();
    int fd = fs.open(path, O_RDONLY);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    struct stat st;
    // The size only spares reallocations: the loop reads to the end whatever fstat said, and an
    // empty file gives an empty string, not nullopt.
    if (fs.fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    const bool ok = readToEnd(fs, fd, bytes, bytes.max_size()) == ReadEnd::Done;
    fs.close(fd);
    if (!ok) return std::nullopt;
    return bytes;
}

}  // namespace engine
