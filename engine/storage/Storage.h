// The storage of one session: part of the session's engine::Runtime (built with it, joined
// when it ends; see Runtime.h for the order). It owns everything storage keeps: the writable
// path, the file-system seam, the atomic replace, the checkpoint worker, the key-value store's
// memory copy and every "say it once" set. Nothing of storage lives in a process global;
// Storage::current() is the running runtime's storage.
//
// What each part holds:
//   ContentLookup  search paths, full-path lookup, content reads (all that media needs)
//   AtomicReplace  exclusive temporaries, put in place, folder sync, the sweep of temporaries
//   SavedFiles     writable path, bounded reads, saves, the failing and refused sets
//   Checkpoints    the worker that syncs saves and keeps backups (its threads: Checkpoints.h)
//   FileUtils      the names the game calls, over the three above
//   SavedStore     each saved file's memory copy, pending changes and retries (two of them)
//   KeyValueStore  the persistent small values, over the key-value file's SavedStore
//
// Configured by Storage::Options when the host builds it: the writable path ("" for
// defaultWritablePath(), see SavedFiles.h), the file-system seam (nullptr for the real one, a
// simulated disk in tests) and the checkpoint mode (a worker for the game, by hand in tests,
// off for fuzzing); the content search paths by FileUtils::setSearchPaths.
// Uses: engine/core (Log.h for what failed; Director.h and Platform.h to show the player a
// message at the next frame), pugixml (PropertyList.cpp), POSIX file calls behind FileSystem.h.
// Public (Classes/, services/, host/ may include): Storage.h, FileUtils.h, KeyValueStore.h,
// PropertyList.h, SavedStore.h, DataFolderLock.h, FileSystem.h. Private to the engine: the
// other parts above, PathSet.h, SavedPlistFile.h and ThreadSafety.h (engine/PrivateHeaders.cmake).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/AtomicReplace.h"
#include "engine/storage/Checkpoints.h"
#include "engine/storage/ContentLookup.h"
#include "engine/storage/DataFolderLock.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/SavedFiles.h"
#include "engine/storage/SavedStore.h"

namespace engine {

class FileUtils;
class KeyValueStore;

class Storage {
public:
    struct Options {
        /// "" keeps defaultWritablePath() (made only when the first file goes into it). Fixed for
        /// the storage's life.
        std::string writablePath;
        /// nullptr: the real file system.
        std::unique_ptr<FileSystem> fileSystem;
        Checkpoints::Mode mode = Checkpoints::Mode::Worker;
    };

    /// Built by a runtime (engine::Runtime), which makes it the running session's storage.
    Storage();
    explicit Storage(Options options);
    /// Takes the last checkpoint, joins the worker and lets the data folder go.
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
    Storage(Storage&&) = delete;
    Storage& operator=(Storage&&) = delete;

    /// The running runtime's storage (Runtime::current().storage()).
    static Storage& current();

    /// The seam every call on the data folder goes through: Options::fileSystem, or the real
    /// one; fixed for the storage's life, as the writable path is.
    FileSystem& fileSystem() { return *fileSystem_; }

    AtomicReplace& replace() { return replace_; }
    SavedFiles& saved() { return saved_; }
    ContentLookup& content() { return content_; }
    Checkpoints& checkpoints() { return checkpoints_; }
    /// The names the game calls (FileUtils::instance()); the seam itself is fileSystem().
    FileUtils& fileUtils() { return *files_; }
    KeyValueStore& keyValues() { return *keyValues_; }
    /// "keyvalues.plist" (KeyValueStore is its typed face).
    SavedStore& keyValueFile() { return keyValueFile_; }
    /// "savedgamedata.plist": the amounts, written with reals in "%.16f".
    SavedStore& savedGame() { return savedGame_; }

    /// Reads both saved files once, as the game will play from them (see claimDataFolder).
    void readSavedFiles();
    /// Tries the failed saves of both files again (a checkpoint, the exit).
    void saveAgain();
    /// Once a frame, on the game's thread: about once a second (every 60th frame) a failed save
    /// is tried again; a message for the player waiting from a load is shown (engine's
    /// messageBox).
    void frame(uint64_t frameNumber);
    /// The last saves (failed ones tried once more) and the exit checkpoint; the full paths of
    /// the files whose changes are not on file after all.
    std::vector<std::string> finishSession();

    /// Something the player must be told (once): shown at the next frame, in the window when
    /// there is one, and logged.
    void tellPlayer(std::string message);
    /// What is still waiting to be shown (a host without frames shows it itself).
    std::vector<std::string> takeMessages();

    /// Takes the one-copy lock of the writable path and, once it is held, sweeps the stale
    /// temporaries of our shape there. The lock lives as long as this storage. `why` says in a
    /// few words what went wrong when the outcome is not Held.
    /// Unguarded (no locks, no room for the lock file): the game plays; the log has said that
    /// a second copy could not be kept out, and `why` holds the words for the player's box.
    DataFolderLock::Outcome claimDataFolder(std::string& why);
    bool holdsDataFolder() const { return lock_ != nullptr; }
    /// Each checkpoint's look at the lock: false once another copy holds the folder, and from
    /// then on nothing more is saved (the log and a message box say so once).
    bool keepsDataFolder();
    bool savingStopped() const { return savingStopped_.load(std::memory_order_acquire); }

private:
    const std::unique_ptr<FileSystem> installed_;
    FileSystem* const fileSystem_;
    AtomicReplace replace_;
    SavedFiles saved_;
    ContentLookup content_;
    Checkpoints checkpoints_;
    std::unique_ptr<FileUtils> files_;
    SavedStore keyValueFile_;
    SavedStore savedGame_;
    std::unique_ptr<KeyValueStore> keyValues_;
    std::vector<std::string> messages_;  // for the player, not shown yet
    std::unique_ptr<DataFolderLock> lock_;
    std::atomic<bool> savingStopped_{false};
};

}  // namespace engine
