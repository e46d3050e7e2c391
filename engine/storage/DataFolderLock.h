// One process per data folder: a lock on "melvane.lock" inside it, held for the life of the
// process and released by the system when the process ends, however it ends.
#pragma once

#include <memory>
#include <string>

namespace engine {

class DataFolderLock {
public:
    enum class Outcome {
        Held,         ///< this process holds the folder
        HeldByOther,  ///< another process holds it: change nothing in the folder
        Unavailable,  ///< no lock could be made (a read-only folder without a lock file): see why
    };

    static constexpr const char* kFileName = "melvane.lock";

    /// Takes the lock of the existing folder `dir` without waiting. The lock object is returned
    /// for Held only; `why` says in a few words what went wrong otherwise.
    static std::unique_ptr<DataFolderLock> acquire(const std::string& dir, Outcome& outcome,
                                                   std::string& why);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

private:
    explicit DataFolderLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace engine
