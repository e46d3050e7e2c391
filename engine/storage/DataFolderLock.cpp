#include "engine/storage/DataFolderLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/storage/FileSystem.h"
#include "engine/storage/Storage.h"

namespace engine {
namespace {

// A lock file we may lock: a regular file of ours with one name. Anything else at the name (a
// link that would turn the lock off or point it elsewhere, a file another user made and could
// open) is replaced.
bool isOurLockFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

}  // namespace

std::unique_ptr<DataFolderLock> DataFolderLock::acquire(Storage& storage, const std::string& dir,
                                                        Outcome& outcome, std::string& why) {
    FileSystem& fs = storage.fileSystem();
    const std::string path = (dir.empty() || dir.back() == '/' ? dir : dir + "/") + kFileName;
    auto unavailable = [&](std::string what) {
        outcome = Outcome::Unavailable;
        why = std::move(what);
        return nullptr;
    };
    // O_NOFOLLOW and O_NONBLOCK: a link or a fifo planted since is refused, not waited on.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK;
    // Two starts at once may both find the name free or planted. A free name is taken
    // exclusively, so only one of them makes the file and the other locks that one; a planted
    // name is replaced, and the start whose locked file is not at the name any more tries again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat st;
        const bool present = fs.lstat(path, &st) == 0;
        int fd = -1;
        if (!present) {
            // The lock file is never written: its content does not matter, only the lock on it.
            fd = fs.open(path, O_RDWR | O_CREAT | O_EXCL | kFlags, 0600);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd < 0 && !(errno == EROFS || errno == EACCES)) {
                return unavailable(std::string("cannot make ") + path + ": " +
                                   std::strerror(errno));
            }
        } else if (!isOurLockFile(st)) {
            if (S_ISDIR(st.st_mode)) return unavailable(path + " is a folder");
            const char* step = "create";
            if (!storage.replace().replace(path, "", false, step) &&
                !(errno == EROFS || errno == EACCES)) {
                return unavailable(std::string("cannot make ") + path + " (" + step +
                                   "): " + std::strerror(errno));
            }
        }
        if (fd < 0) fd = fs.open(path, O_RDWR | kFlags);
        if (fd < 0 && (errno == EROFS || errno == EACCES)) {
            // A read-only folder: a lock file made earlier can still be locked through a read.
            fd = fs.open(path, O_RDONLY | kFlags);
        }
        if (fd < 0) {
            if (errno == ELOOP || (errno == ENOENT && present)) continue;
            return unavailable(std::string("cannot open ") + path + ": " + std::strerror(errno));
        }
        if (fs.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            fs.close(fd);
            return unavailable(path + " is not a regular file");
        }
        // A lock file an earlier version made 0644 (or 0666 under umask 000) becomes ours alone.
        if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) fs.fchmod(fd, 0600);
        if (fs.lockExclusive(fd) != 0) {
            const int err = errno;
            fs.close(fd);
            outcome = err == EWOULDBLOCK ? Outcome::HeldByOther : Outcome::Unavailable;
            why = std::string("cannot lock ") + path + ": " + std::strerror(err);
            return nullptr;
        }
        struct stat now;
        if (fs.lstat(path, &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev) {
            outcome = Outcome::Held;
            return std::unique_ptr<DataFolderLock>(new DataFolderLock(storage, fd));
        }
        fs.close(fd);  // replaced while we locked it: the lock must be on what the name holds
    }
    return unavailable(path + " keeps changing");
}

DataFolderLock::~DataFolderLock() {
    storage_.fileSystem().close(fd_);
}

}  // namespace engine
