// One process per data folder: a lock on "melvane.lock" inside it, held for the life of the
// storage and released by the system when the process ends, however it ends. The lock file is
// the player's alone (0600), so no other user can open it to hold the lock; a link or another
// user's file at its name is replaced by a file of ours before it is locked.
#pragma once

#include <memory>
#include <string>

namespace engine {

class Storage;

class DataFolderLock {
public:
    enum class Outcome {
        Held,         ///< this process holds the folder
        HeldByOther,  ///< another process holds it: change nothing in the folder
        Unavailable,  ///< no lock could be made (a read-only folder without a lock file): see why
    };

    static constexpr const char* kFileName = "melvane.lock";

    /// Takes the lock of the existing folder `dir` without waiting, through the storage's file
    /// system. The lock object is returned for Held only; `why` says what went wrong otherwise.
    static std::unique_ptr<DataFolderLock> acquire(Storage& storage, const std::string& dir,
                                                   Outcome& outcome, std::string& why);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

private:
    DataFolderLock(Storage& storage, int fd) : storage_(storage), fd_(fd) {}
    Storage& storage_;
    int fd_;
};

}  // namespace engine
