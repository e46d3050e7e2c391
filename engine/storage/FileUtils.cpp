/*
 * Forwards file calls to the parts of a Storage and adds no logic of its own. The member functions
 * work on the storage the object was built with, while the free functions and instance() look up
 * Storage::current() anew on each call, so they follow whichever storage is current at that
 * moment. Saved files and their statistics go through saved(), temporaries and replacement through
 * replace().
 */
#include "engine/storage/FileUtils.h"

#include "engine/storage/Storage.h"

namespace engine {

FileUtils& FileUtils::instance() {
    return Storage::current().files();
}

// Both references are bound once and cannot be reseated, so the Storage and the lookup that
// content() returns must outlive this object.
FileUtils::FileUtils(Storage& storage) : storage_(storage), content_(storage.content()) {}

const std::string& FileUtils::writablePath() const {
    return storage_.saved().writablePath();
}

void FileUtils::setWritablePath(std::string dir) {
    storage_.saved().setWritablePath(std::move(dir));
}

uint64_t FileUtils::writablePathGeneration() const {
    return storage_.saved().generation();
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

std::string temporaryName(const std::string& dir, const std::string& stem) {
    return Storage::current().replace().temporaryName(dir, stem);
}

ExclusiveFile createExclusiveFile(const std::string& dir, const std::string& stem) {
    return Storage::current().replace().createExclusive(dir, stem);
}

PutInPlace putInPlace(const std::string& tmp, const std::string& path) {
    return Storage::current().replace().putInPlace(tmp, path);
}

PutInPlace writeInPlace(const ExclusiveFile& tmp, std::string_view bytes, const std::string& path,
                        bool sync, const char*& step) {
    return Storage::current().replace().writeInPlace(tmp, bytes, path, sync, step);
}

int removeStaleTemporaries(const std::string& dir) {
    return Storage::current().replace().removeStaleTemporaries(dir);
}

}  // namespace engine
