/*
 * Passes each call on to the part of a storage that does the work, keeping nothing but references.
 * The member functions use the storage given at construction, while instance() and the free
 * functions ask for the current storage at every call.
 */
#include "engine/storage/FileUtils.h"

#include "engine/storage/Storage.h"

namespace engine {

FileUtils& FileUtils::instance() {
    return Storage::current().fileUtils();
}

// The content reference is bound here, so that part must outlive this object.
FileUtils::FileUtils(Storage& storage) : storage_(storage), content_(storage.content()) {}

const std::string& FileUtils::writablePath() const {
    return storage_.saved().writablePath();
}

bool FileUtils::writeFileAtomic(const std::string& path, std::string_view bytes, bool backup) {
    return storage_.saved().writeFileAtomic(path, bytes, backup);
}

Checkpoints& FileUtils::checkpoints() {
    return storage_.checkpoints();
}

SavedFileRead readSavedFile(const std::string& path) {
    return Storage::current().saved().read(path);
}

StorageStats storageStats() {
    return Storage::current().saved().stats();
}

void resetStorageStats() {
    Storage::current().saved().resetStats();
}

ExclusiveFile createExclusiveFile(const std::string& dir, const std::string& stem) {
    return Storage::current().replace().createExclusive(dir, stem);
}

int removeStaleTemporaries(const std::string& dir) {
    return Storage::current().replace().removeStaleTemporaries(dir);
}

}  // namespace engine
