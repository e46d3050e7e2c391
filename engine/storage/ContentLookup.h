// The game's content files: the resource search paths, the full-path lookup through them in
// order, and whole-file reads. All that media needs of storage; nothing here writes.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/storage/ThreadSafety.h"

namespace engine {

class Storage;

class ContentLookup {
public:
    explicit ContentLookup(Storage& storage) : storage_(storage) {}
    ContentLookup(const ContentLookup&) = delete;
    ContentLookup& operator=(const ContentLookup&) = delete;

    /// Replaces the resource search paths; each gets a trailing '/' when it has none.
    void setSearchPaths(std::vector<std::string> paths);
    /// Adds one search path at the end, or in front of the others when `front` is true.
    void addSearchPath(std::string path, bool front = false);
    const std::vector<std::string>& searchPaths() const { return searchPaths_; }
    /// The installed package's own files, looked in after the search paths. Empty = none.
    void setPackageRoot(std::string dir);
    const std::string& packageRoot() const { return packageRoot_; }

    /// The full path of a content file: the first search path (in order) that holds `name`, then
    /// the package root. An absolute path is returned as it is when the file exists. "" when not
    /// found. With neither search paths nor a package root, a relative name is looked up from
    /// the working folder. A name once found is remembered until the search paths or the package
    /// root change (content does not move while the game runs).
    std::string fullPathForFilename(const std::string& name) const;
    bool isFileExist(const std::string& path) const { return !fullPathForFilename(path).empty(); }
    /// The whole content of a file given by absolute path or by name (through the search).
    std::optional<std::string> readFile(const std::string& pathOrName) const;

private:
    bool isRegularFile(const std::string& path) const;
    void forgetFound();

    Storage& storage_;
    std::vector<std::string> searchPaths_;
    std::string packageRoot_;
    mutable Mutex foundMutex_;
    mutable std::unordered_map<std::string, std::string> found_
        GUARDED_BY(foundMutex_);  // name -> full path
};

}  // namespace engine
