/*
 * Takes and keeps the two locks that mark a data folder as in use. acquire() tries the folder
 * first and then the named file, and succeeds when at least one of them is held and neither
 * belongs to another copy. The object then owns both descriptors until it is destroyed. check()
 * compares the name with the held file and goes through LockFile::take again when they differ,
 * swapping the file's descriptor under mutex_ while the folder's stays as it was.
 */
#include "engine/storage/DataFolderLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/core/Log.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/LockFile.h"
#include "engine/storage/Storage.h"

namespace engine {
namespace {

using Outcome = DataFolderLock::Outcome;

// Inode numbers are unique only within one device, so both fields must match.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

LockFile::Options nameOptions() {
    LockFile::Options options;
    options.setAsideFolder = true;
    return options;
}

}  // namespace

std::unique_ptr<DataFolderLock> DataFolderLock::acquire(Storage& storage, const std::string& dir,
                                                        Outcome& outcome, std::string& why) {
    FileSystem& fs = storage.fileSystem();
    const std::string folder = dir.empty() ? "." : dir;
    const std::string path = (dir.empty() || dir.back() == '/' ? dir : dir + "/") + kFileName;
    // The folder's own lock first: while another copy holds it, nothing in the folder is
    // touched, not even a lock file of the wrong shape.
    int folderFd = fs.open(folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    if (folderFd >= 0 && fs.lockExclusive(folderFd) != 0) {
        // Saved before close(), which may overwrite errno. An error other than EWOULDBLOCK means
        // the folder could not be locked, not that it is held, so the file's lock is tried alone.
        const int error = errno;
        fs.close(folderFd);
        folderFd = -1;
        if (error == EWOULDBLOCK) {
            outcome = Outcome::HeldByOther;
            why = folder + " is locked by a running copy";
            return nullptr;
        }
    }
    const int fileFd = LockFile::take(storage, path, nameOptions(), outcome, why);
    // With the folder locked, a failure to take the file is tolerated unless another copy holds
    // it; without the folder's lock, any failure ends the attempt.
    if (fileFd < 0 && (outcome == Outcome::HeldByOther || folderFd < 0)) {
        if (folderFd >= 0) fs.close(folderFd);
        return nullptr;
    }
    if (fileFd < 0) {
        // The folder's lock keeps a second copy out on its own: the name is made again at a
        // later checkpoint, when there may be room for it.
        log("storage: %s; the folder itself is locked, which keeps a second copy out", why.c_str());
    }
    // A tolerated failure left its own outcome and reason here, so both are reset for the caller.
    outcome = Outcome::Held;
    why.clear();
    return std::unique_ptr<DataFolderLock>(new DataFolderLock(storage, path, folderFd, fileFd));
}

DataFolderLock::Check DataFolderLock::check() {
    MutexLock lock(mutex_);
    FileSystem& fs = storage_.fileSystem();
    struct stat name, held;
    // lstat looks at the name itself, so a link put there counts as a replacement even when it
    // leads to the locked file.
    if (fileFd_ >= 0 && fs.lstat(path_, &name) == 0 && fs.fstat(fileFd_, &held) == 0 &&
        sameFile(name, held)) {
        return Check::Holds;
    }
    Outcome outcome;
    std::string why;
    const int fd = LockFile::take(storage_, path_, nameOptions(), outcome, why);
    if (fd >= 0) {
        log("storage: %s was %s while the game ran; it is ours again", path_.c_str(),
            fileFd_ >= 0 ? "removed or replaced" : "missing");
        // The old descriptor is closed only once the new one is held, so a failed retake leaves
        // the old lock in place.
        if (fileFd_ >= 0) fs.close(fileFd_);
        fileFd_ = fd;
        saidRetakeFailed_ = false;
        return Check::Retaken;
    }
    if (outcome == Outcome::HeldByOther) return Check::HeldByOther;
    // Logged once per run of failures; a successful retake clears the flag.
    if (!saidRetakeFailed_) {
        log("storage: %s; trying again at each checkpoint", why.c_str());
        saidRetakeFailed_ = true;
    }
    return Check::Holds;
}

DataFolderLock::~DataFolderLock() {
    FileSystem& fs = storage_.fileSystem();
    MutexLock lock(mutex_);
    if (fileFd_ >= 0) fs.close(fileFd_);
    if (folderFd_ >= 0) fs.close(folderFd_);
}

}  // namespace engine
