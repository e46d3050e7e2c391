// One process per data folder, held for the life of the storage and released by the system
// when the process ends, however it ends. Two locks, each an flock without waiting (the file's
// through LockFile, which says how its name is taken):
//   - on the data folder itself, which nothing in the folder can take away: a lock file
//     removed while the game runs (a cleaner deleting empty files) leaves it in place;
//   - on "melvane.lock" inside it, which other copies and tools look for by name.
// The lock file is the player's alone (0600), so no other user can open it to hold the lock. A
// name whose file is locked by a running copy is never replaced, whatever its shape (a hard link
// to it from a copy of the folder still holds it); a link, a fifo or another user's file at the
// name is replaced once the lock on it could be taken; a folder there is set aside under a
// free name. While the game runs, each checkpoint looks whether the name still holds the locked
// file and takes the name again when it does not.
#pragma once

#include <memory>
#include <string>

#include "engine/storage/LockFile.h"
#include "engine/storage/ThreadSafety.h"

namespace engine {

class Storage;

class DataFolderLock {
public:
    /// Held, HeldByOther, Unavailable, or Unguarded: the folder can change but nothing could
    /// keep a second copy out; the game then plays and says so once.
    using Outcome = LockFile::Outcome;
    /// What a checkpoint's look at the name found.
    enum class Check {
        Holds,        ///< the name holds the locked file (or could not be taken again yet)
        Retaken,      ///< the name was removed or replaced, and is ours again
        HeldByOther,  ///< another copy holds the name now
    };

    static constexpr const char* kFileName = "melvane.lock";

    /// Takes the lock of the existing folder `dir` without waiting, through the storage's file
    /// system. The lock object is returned for Held only; `why` says what went wrong otherwise.
    static std::unique_ptr<DataFolderLock> acquire(Storage& storage, const std::string& dir,
                                                   Outcome& outcome, std::string& why);
    /// Whether the name still holds the locked file; takes it again when it does not. From any
    /// one thread at a time (the checkpoint's).
    Check check();
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

private:
    DataFolderLock(Storage& storage, std::string path, int folderFd, int fileFd)
        : storage_(storage), path_(std::move(path)), folderFd_(folderFd), fileFd_(fileFd) {}
    Storage& storage_;
    std::string path_;
    Mutex mutex_;
    const int folderFd_;             // -1 where folders cannot be locked
    int fileFd_ GUARDED_BY(mutex_);  // -1 while the name could not be made (no room for it)
    bool saidRetakeFailed_ GUARDED_BY(mutex_) = false;
};

}  // namespace engine
