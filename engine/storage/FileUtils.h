// The file utilities under the names the game calls: the writable path, the resource search
// paths and the lookup through them, whole-file reads, and the atomic save of a file. Each call
// goes to the part of the session's storage that holds it (see Storage.h): content lookup,
// saved files, checkpoints.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/AtomicReplace.h"
#include "engine/storage/Checkpoints.h"
#include "engine/storage/ContentLookup.h"
#include "engine/storage/SavedFiles.h"

namespace engine {

class Storage;

class FileUtils {
public:
    /// The current storage's (see Storage::current()).
    static FileUtils& instance();
    explicit FileUtils(Storage& storage);
    FileUtils(const FileUtils&) = delete;
    FileUtils& operator=(const FileUtils&) = delete;

    /// The folder the game saves into; always ends with '/'. Fixed when the runtime is built.
    const std::string& writablePath() const;

    void setSearchPaths(std::vector<std::string> paths) {
        content_.setSearchPaths(std::move(paths));
    }
    void addSearchPath(std::string path, bool front = false) {
        content_.addSearchPath(std::move(path), front);
    }
    const std::vector<std::string>& searchPaths() const { return content_.searchPaths(); }
    void setPackageRoot(std::string dir) { content_.setPackageRoot(std::move(dir)); }
    const std::string& packageRoot() const { return content_.packageRoot(); }
    std::string fullPathForFilename(const std::string& name) const {
        return content_.fullPathForFilename(name);
    }
    bool isFileExist(const std::string& path) const { return content_.isFileExist(path); }
    std::optional<std::string> readFile(const std::string& pathOrName) const {
        return content_.readFile(pathOrName);
    }

    /// See SavedFiles::writeFileAtomic.
    bool writeFileAtomic(const std::string& path, std::string_view bytes, bool backup = false);
    /// When and how the replaced files reach the medium.
    Checkpoints& checkpoints();

private:
    Storage& storage_;
    ContentLookup& content_;
};

// The same calls on the current storage, for code that is handed no storage of its own.
SavedFileRead readSavedFile(const std::string& path);
StorageStats storageStats();
void resetStorageStats();
ExclusiveFile createExclusiveFile(const std::string& dir, const std::string& stem);
int removeStaleTemporaries(const std::string& dir);

}  // namespace engine
