#include "engine/storage/LockFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/core/Log.h"
#include "engine/storage/AtomicReplace.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/Storage.h"

namespace engine {
namespace {

using Outcome = LockFile::Outcome;

// O_NOFOLLOW and O_NONBLOCK: a link or a fifo planted since is refused, not waited on.
constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK;

// A lock file we may keep: a regular file of ours with one name. Anything else at the name (a
// link that would turn the lock off or point it elsewhere, a file another user made and could
// open, a second name of the lock file of another folder) is replaced once it is not locked.
bool isOurLockFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// A file system without locks at all: the game can play but cannot keep a second copy out.
bool noLocks(int error) {
    return error == ENOLCK || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL;
}

// Locks `fd`: 0, or the errno. With `options.wait` and a file of ours, waits for as long as
// another holds it (the kernel frees it when that process ends), from 1 ms between looks up to
// 20 ms.
int lock(FileSystem& fs, int fd, const LockFile::Options& options, bool ours) {
    auto pause = std::chrono::milliseconds(1);
    bool said = false;
    while (fs.lockExclusive(fd) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK || !options.wait || !ours) return error;
        if (!said) {
            said = true;
            if (options.onWait) options.onWait();
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return 0;
}

}  // namespace

int LockFile::take(Storage& storage, const std::string& path, const Options& options,
                   Outcome& outcome, std::string& why) {
    FileSystem& fs = storage.fileSystem();
    // A file at the name that is not a lock file of ours, locked here while its name is given
    // to a new one: a second start that opened it a moment ago finds it held, not free.
    int planted = -1;
    auto give = [&](int fd, Outcome o, std::string what) {
        if (planted >= 0 && planted != fd) fs.close(planted);
        outcome = o;
        why = std::move(what);
        return fd;
    };
    auto failed = [&](const char* doing, int error) {
        const Outcome o =
            (error == ENOSPC || error == EDQUOT) ? Outcome::Unguarded : Outcome::Unavailable;
        return give(-1, o,
                    std::string("cannot ") + doing + " " + path + ": " + std::strerror(error));
    };
    // Two starts at once may both find the name free or planted. A free name is taken
    // exclusively, so only one of them makes the file and the other locks that one; the start
    // whose locked file is not at the name any more tries again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat st;
        int fd = -1;
        if (fs.lstat(path, &st) != 0) {
            if (errno != ENOENT) return failed("look at", errno);
            // The lock file is never written: its content does not matter, only the lock on it.
            fd = fs.open(path, O_RDWR | O_CREAT | O_EXCL | kFlags, 0600);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd < 0) return failed("make", errno);
        } else if (S_ISDIR(st.st_mode)) {
            if (!options.setAsideFolder)
                return give(-1, Outcome::Unavailable, path + " is a folder");
            // Renamed, never removed or written over: "<path>.aside", "<path>.aside-2" ...
            std::string why;
            const std::string aside = storage.replace().setAsideAs(
                path,
                [&](int n) { return path + ".aside" + (n == 1 ? "" : "-" + std::to_string(n)); },
                100, why);
            if (aside.empty()) return failed("set aside the folder", errno);
            log("storage: %s was a folder; set aside as %s", path.c_str(), aside.c_str());
            continue;
        } else if (S_ISREG(st.st_mode)) {
            fd = fs.open(path, O_RDWR | kFlags);
            // A read-only folder: a lock file made earlier can still be locked through a read.
            if (fd < 0 && (errno == EROFS || errno == EACCES))
                fd = fs.open(path, O_RDONLY | kFlags);
            if (fd < 0 && (errno == ENOENT || errno == ELOOP)) continue;
            if (fd < 0) return failed("open", errno);
        } else {
            // A link, a fifo, a socket: nothing a copy of ours locks. Replaced by a file of ours,
            // and what a link pointed at is never touched.
            const char* step = "create";
            if (!storage.replace().replace(path, "", false, step)) return failed("replace", errno);
            continue;
        }
        struct stat held;
        if (fs.fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            fs.close(fd);
            continue;
        }
        const int error = lock(fs, fd, options, isOurLockFile(held));
        if (error != 0) {
            fs.close(fd);
            if (error == EWOULDBLOCK && options.wait) {
                // Held, but not by a file of ours (a waiting start never waits on a file another
                // user could hold for ever): the name is given to a file of ours.
                const char* step = "create";
                if (!storage.replace().replace(path, "", false, step))
                    return failed("replace", errno);
                continue;
            }
            if (error == EWOULDBLOCK) {
                return give(-1, Outcome::HeldByOther, path + " is locked by a running copy");
            }
            return give(-1, noLocks(error) ? Outcome::Unguarded : Outcome::Unavailable,
                        std::string("cannot lock ") + path + ": " + std::strerror(error));
        }
        struct stat now;
        if (fs.lstat(path, &now) != 0 || !sameFile(now, held)) {
            fs.close(fd);  // replaced while we locked it: the lock must be on what the name holds
            continue;
        }
        if (isOurLockFile(held)) {
            // A lock file of ours that others may read or write (0644, or 0666 under umask 000)
            // becomes ours alone.
            if ((held.st_mode & 077) != 0) fs.fchmod(fd, 0600);
            return give(fd, Outcome::Held, "");
        }
        if (planted >= 0) fs.close(planted);
        planted = fd;
        const char* step = "create";
        if (!storage.replace().replace(path, "", false, step)) {
            const int error = errno;
            // A read-only folder: nobody can change it, and the file at its name is locked.
            if (error == EROFS || error == EACCES) return give(fd, Outcome::Held, "");
            return failed("replace", error);
        }
    }
    return give(-1, Outcome::Unavailable, path + " keeps changing");
}

}  // namespace engine
