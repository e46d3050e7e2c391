#include "engine/storage/DataFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace engine {

std::unique_ptr<DataFolderLock> DataFolderLock::acquire(const std::string& dir, Outcome& outcome,
                                                        std::string& why) {
    const std::string path = (dir.empty() || dir.back() == '/' ? dir : dir + "/") + kFileName;
    // The lock file is never written: its content does not matter, only the lock on it.
    // O_NOFOLLOW and O_NONBLOCK: a link or a fifo planted at the name is refused, not waited on.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
    if (fd < 0 && (errno == EROFS || errno == EACCES)) {
        // A read-only folder: a lock file made earlier can still be locked through a read.
        fd = ::open(path.c_str(), O_RDONLY | kFlags);
    }
    if (fd < 0) {
        outcome = Outcome::Unavailable;
        why = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        outcome = Outcome::Unavailable;
        why = path + " is not a regular file";
        return nullptr;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int err = errno;
        ::close(fd);
        outcome = err == EWOULDBLOCK ? Outcome::HeldByOther : Outcome::Unavailable;
        why = std::string("cannot lock ") + path + ": " + std::strerror(err);
        return nullptr;
    }
    outcome = Outcome::Held;
    return std::unique_ptr<DataFolderLock>(new DataFolderLock(fd));
}

DataFolderLock::~DataFolderLock() {
    ::close(fd_);
}

}  // namespace engine
