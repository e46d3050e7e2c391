#include "engine/storage/Storage.h"

#include <mutex>

#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/core/Platform.h"
#include "engine/core/Runtime.h"

#include "engine/storage/FileSystem.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"

namespace engine {
namespace {

constexpr const char* kSavedGameFileName = "savedgamedata.plist";
// Every real of the saved game in fixed notation, sixteen digits after the point: the text the
// game has always written (500 is 500.0000000000000000).
PlistWriteOptions savedGameWriteOptions() {
    PlistWriteOptions options;
    options.realFixedDigits = 16;
    return options;
}

}  // namespace

Storage::Storage() : Storage(Options{}) {}

Storage::Storage(Options options)
    : installed_(std::move(options.fileSystem)),
      fileSystem_(installed_ ? installed_.get() : &realFileSystem()),
      replace_(*this),
      saved_(*this, options.writablePath),
      content_(*this),
      checkpoints_(*this),
      files_(new FileUtils(*this)),
      keyValueFile_(*this, KeyValueStore::kFileName),
      savedGame_(*this, kSavedGameFileName, savedGameWriteOptions()),
      keyValues_(new KeyValueStore(keyValueFile_)) {
    checkpoints_.setMode(options.mode);
    if (!options.writablePath.empty()) saved_.makeWritableFolder();
}

Storage::~Storage() {
    checkpoints_.finish();
    lock_.reset();
}

Storage& Storage::current() {
    return Runtime::current().storage();
}

DataFolderLock::Outcome Storage::claimDataFolder(std::string& why) {
    DataFolderLock::Outcome outcome;
    lock_ = DataFolderLock::acquire(*this, saved_.writablePath(), outcome, why);
    // Only a holder sweeps: a temporary of ours may be a running copy's save in the making.
    if (outcome == DataFolderLock::Outcome::Held) {
        replace_.removeStaleTemporaries(saved_.writablePath());
    } else if (outcome == DataFolderLock::Outcome::Unguarded) {
        why += ". Another copy of Melvane started on " + saved_.writablePath() +
               " could not be kept out: play in one window only, or progress may be lost.";
        log("storage: %s", why.c_str());
    }
    return outcome;
}

bool Storage::keepsDataFolder() {
    if (savingStopped()) return false;
    if (!lock_ || lock_->check() != DataFolderLock::Check::HeldByOther) return true;
    if (!savingStopped_.exchange(true, std::memory_order_acq_rel)) {
        // Said on the checkpoint worker's thread: logged now, and handed to the game's thread,
        // which shows it in its frame as every word for the player (the director goes before
        // the storage, so a task still waiting never outlives it).
        const std::string message =
            "another copy of Melvane now holds " + saved_.writablePath() +
            ". This copy saves nothing more: close it and play in the other one.";
        log("storage: %s", message.c_str());
        Director::instance().runOnMainThread([this, message] { tellPlayer(message); });
    }
    return false;
}

void Storage::readSavedFiles() {
    keyValueFile_.load();
    savedGame_.load();
}

void Storage::saveAgain() {
    for (SavedStore* store : {&keyValueFile_, &savedGame_}) {
        if (store->unsaved()) store->flush();
    }
}

void Storage::frame(uint64_t frameNumber) {
    if (frameNumber % 60 == 0 && (keyValueFile_.failing() || savedGame_.failing())) saveAgain();
    if (messages_.empty()) return;
    for (const std::string& message : takeMessages()) messageBox(message, "Melvane");
}

std::vector<std::string> Storage::finishSession() {
    saveAgain();
    checkpoints_.finish();
    std::vector<std::string> unsaved;
    for (SavedStore* store : {&keyValueFile_, &savedGame_}) {
        if (store->unsaved()) unsaved.push_back(store->filePath());
    }
    return unsaved;
}

void Storage::tellPlayer(std::string message) {
    messages_.push_back(std::move(message));
}

std::vector<std::string> Storage::takeMessages() {
    std::vector<std::string> messages;
    messages.swap(messages_);
    return messages;
}

FileSystem& fileSystem() {
    return Storage::current().fileSystem();
}

}  // namespace engine
