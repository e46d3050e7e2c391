#include "engine/storage/SavedStore.h"

#include <atomic>

#include "engine/storage/SavedPlistFile.h"
#include "engine/storage/Storage.h"

namespace engine {

// Process-wide only so that two stores (one per storage) never give the same revision.
uint64_t SavedStore::nextRevision() {
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

SavedStore::SavedStore(Storage& storage, std::string fileName, PlistWriteOptions options)
    : storage_(storage), fileName_(std::move(fileName)), options_(options) {}

std::string SavedStore::filePath() const {
    return storage_.saved().writablePath() + fileName_;
}

void SavedStore::ensureLoaded() {
    if (loaded_) return;
    loadedPath_ = filePath();
    SavedPlistLoad load = readSavedPlist(storage_, loadedPath_);
    values_ = std::move(load.dict);
    missing_ = load.missing;
    refused_ = load.refused;
    if (load.refused) {
        storage_.tellPlayer("Melvane cannot read its saved file " + loadedPath_ + " (" + load.why +
                            "). This session plays from " +
                            (load.fromBackup ? "the last good copy" : "empty values") +
                            ", and its progress cannot be kept.");
    }
    loaded_ = true;
    lastWritten_.reset();
    dirty_ = false;
    failed_ = false;
    flushDue_ = false;
    revision_ = nextRevision();
    loadRevision_ = revision_;
}

void SavedStore::load() {
    ensureLoaded();
}

const PlistDict& SavedStore::values() {
    ensureLoaded();
    return values_;
}

PlistDict& SavedStore::change() {
    ensureLoaded();
    dirty_ = true;
    revision_ = nextRevision();
    return values_;
}

uint64_t SavedStore::revision() {
    ensureLoaded();
    return revision_;
}

uint64_t SavedStore::loadRevision() {
    ensureLoaded();
    return loadRevision_;
}

bool SavedStore::flush() {
    if (holds_ > 0) {
        flushDue_ = true;
        return !dirty_;
    }
    if (!loaded_ || !dirty_) return true;
    if (storage_.saved().refused(loadedPath_)) {
        failed_ = true;
        return false;
    }
    std::string bytes = serializePlist(values_, options_);
    // A change that leaves the same bytes (a key set to the value it had) leaves the file as it
    // is: it holds them already, and its checkpoint has them or is about to.
    if (lastWritten_ && *lastWritten_ == bytes) {
        failed_ = false;
        dirty_ = false;
        return true;
    }
    failed_ = !storage_.saved().writeFileAtomic(loadedPath_, bytes, true);
    if (!failed_) {
        lastWritten_ = std::move(bytes);
        dirty_ = false;
    } else {
        lastWritten_.reset();
    }
    return !dirty_;
}

void SavedStore::releaseFlushes() {
    if (holds_ == 0 || --holds_ > 0 || !flushDue_) return;
    flushDue_ = false;
    flush();
}

void SavedStore::reload() {
    forget();
    ensureLoaded();
}

void SavedStore::forget() {
    loaded_ = false;
    lastWritten_.reset();
    dirty_ = false;
    failed_ = false;
    values_.clear();
}

}  // namespace engine
