#include "engine/storage/SavedFiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/Storage.h"

namespace engine {
namespace {

std::string withSeparator(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir.push_back('/');
    return dir;
}

bool isFolder(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string defaultWritablePath() {
    auto absolute = [](const char* dir) { return dir != nullptr && dir[0] == '/'; };
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (absolute(xdg)) return withSeparator(xdg) + "melvane/";
    const char* home = std::getenv("HOME");
    if (absolute(home)) return withSeparator(home) + ".local/share/melvane/";
    // A service or a stripped environment: the account may still have a home of its own. Only
    // one that exists counts: service accounts name "/" or "/nonexistent".
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        absolute(found->pw_dir) && std::string_view(found->pw_dir) != "/" &&
        isFolder(found->pw_dir)) {
        return withSeparator(found->pw_dir) + ".local/share/melvane/";
    }
    return "";
}

SavedFiles::SavedFiles(Storage& storage, const std::string& writablePath)
    : storage_(storage),
      writablePath_(writablePath.empty() ? defaultWritablePath() : withSeparator(writablePath)) {}

void SavedFiles::makeWritableFolder() {
    if (!storage_.replace().makeFolders(writablePath_)) {
        log("storage: cannot create folder %s: %s", writablePath_.c_str(), std::strerror(errno));
    }
}

SavedFileRead SavedFiles::read(const std::string& path) {
    SavedFileRead result = readOnce(path);
    // A disk that hiccups, a kernel short of memory, a signal: one failed read must not decide
    // what a whole session plays from. Brief and bounded: 5 + 10 + 20 + 40 ms at most.
    for (int tries = 1; result.transient && tries < kSavedFileReadTries; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5 << (tries - 1)));
        result = readOnce(path);
        result.tries = tries + 1;
    }
    return result;
}

SavedFileRead SavedFiles::readOnce(const std::string& path) {
    using Status = SavedFileRead::Status;
    SavedFileRead result;
    auto fail = [&result](Status status, std::string why, int error = 0) {
        result.status = status;
        result.why = std::move(why);
        result.bytes.clear();
        result.transient = error == EIO || error == ENOMEM || error == EAGAIN || error == EINTR;
        return result;
    };
    if (path.empty() || path.front() != '/')
        return fail(Status::CannotOpen, "not an absolute path");
    FileSystem& fs = storage_.fileSystem();
    struct stat st;
    if (fs.lstat(path, &st) != 0) {
        if (errno == ENOENT) return result;
        return fail(Status::CannotOpen, std::strerror(errno), errno);
    }
    if (S_ISLNK(st.st_mode)) return fail(Status::CannotOpen, "a link, not a file");
    if (S_ISDIR(st.st_mode)) return fail(Status::CannotOpen, "a folder, not a file");
    if (!S_ISREG(st.st_mode)) return fail(Status::CannotOpen, "not a regular file");
    // O_NONBLOCK: what was a file at lstat may be a fifo by now, and opening one would wait.
    int fd = fs.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return fail(Status::CannotOpen, std::strerror(errno), errno);
    if (fs.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fs.close(fd);
        return fail(Status::CannotOpen, "not a regular file");
    }
    if (static_cast<uint64_t>(st.st_size) > kSavedFileSizeCap) {
        fs.close(fd);
        return fail(Status::TooLarge, std::to_string(st.st_size) + " bytes");
    }
    result.bytes.reserve(static_cast<size_t>(st.st_size));
    // A file that grows while it is read is held to the cap all the same.
    const ReadEnd end = readToEnd(fs, fd, result.bytes, kSavedFileSizeCap);
    const int err = errno;
    fs.close(fd);
    if (end == ReadEnd::Failed) return fail(Status::CannotOpen, std::strerror(err), err);
    if (end == ReadEnd::OverCap) {
        return fail(Status::TooLarge, "more than " + std::to_string(kSavedFileSizeCap) + " bytes");
    }
    if (result.bytes.size() < static_cast<uint64_t>(st.st_size)) {
        // Fewer bytes than the file had when it was opened: a read cut short, or a writer
        // outside the game in the middle of its work. Read again rather than take it as damage.
        const std::string why = "a short read: " + std::to_string(result.bytes.size()) + " of " +
                                std::to_string(st.st_size) + " bytes";
        return fail(Status::CannotOpen, why, EIO);
    }
    result.status = Status::Read;
    return result;
}

bool SavedFiles::attemptWrite(const std::string& dir, const std::string& path,
                              std::string_view bytes, const char*& step, std::string& swappedOut) {
    AtomicReplace& replace = storage_.replace();
    const std::string stem = path.substr(dir.size());
    // A file the worker made ahead, when one is ready. Should anything go wrong with it (a
    // sweep of another copy removed it, say), the save is tried once more in a file of its own.
    ExclusiveFile ready = storage_.checkpoints().takeReady(dir, stem);
    if (ready.fd < 0 && !ready.path.empty()) ready = replace.reopenOurs(ready.path, 0);
    if (ready.fd >= 0) {
        const PutInPlace put = replace.writeInPlace(ready, bytes, path, false, step);
        if (put == PutInPlace::Swapped) swappedOut = std::move(ready.path);
        if (put != PutInPlace::Failed) return true;
    }
    step = "create";
    ExclusiveFile tmp = replace.createExclusive(dir, stem);
    if (tmp.fd < 0 && errno == ENOENT) {
        // The default writable path is only created when the first file goes into it.
        replace.makeFolders(dir);
        tmp = replace.createExclusive(dir, stem);
    }
    if (tmp.fd < 0) return false;
    const PutInPlace put = replace.writeInPlace(tmp, bytes, path, false, step);
    if (put == PutInPlace::Swapped) swappedOut = std::move(tmp.path);
    return put != PutInPlace::Failed;
}

bool SavedFiles::writeFileAtomic(const std::string& path, std::string_view bytes, bool backup) {
    writeCalls_.fetch_add(1, std::memory_order_relaxed);
    const auto slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash + 1 == path.size()) {
        if (failing_.add(path)) {
            log("storage: will not save '%s': not an absolute file path", path.c_str());
        }
        return false;
    }
    // Another copy holds the folder now (the storage said so once): its files are not ours.
    if (storage_.savingStopped()) {
        errno = EBUSY;
        return false;
    }
    const std::string dir = path.substr(0, slash + 1);
    const char* step = "create";
    std::string swappedOut;
    const uint64_t progress = storage_.checkpoints().progress();
    bool ok = attemptWrite(dir, path, bytes, step, swappedOut);
    // ENOSPC is also what a file system without free inodes says. The replaced files the worker
    // has not removed yet and the checkpoint spares hold room and inodes of their own: they go
    // first (waiting for a removal the worker is in the middle of), and the save is tried again.
    if (!ok && (errno == ENOSPC || errno == EDQUOT)) {
        const int full = errno;
        if (storage_.checkpoints().reclaim(progress)) {
            ok = attemptWrite(dir, path, bytes, step, swappedOut);
        } else {
            errno = full;
        }
    }
    if (!ok) {
        const int err = errno;
        if (failing_.add(path)) {
            log("storage: cannot save %s (%s: %s); the old file is kept", path.c_str(), step,
                std::strerror(err));
        }
        return false;
    }
    if (failing_.remove(path)) log("storage: %s is saved again", path.c_str());
    // The new content is in place; reaching the medium is the next checkpoint's work.
    Checkpoints& checkpoints = storage_.checkpoints();
    checkpoints.changed(path, std::string(bytes), backup);
    if (!swappedOut.empty()) checkpoints.discard(std::move(swappedOut));
    bytesWritten_.fetch_add(bytes.size(), std::memory_order_relaxed);
    return true;
}

void SavedFiles::refuse(const std::string& path) {
    MutexLock lock(refusedMutex_);
    refused_.insert_or_assign(path, false);
}

void SavedFiles::allow(const std::string& path) {
    MutexLock lock(refusedMutex_);
    refused_.erase(path);
}

bool SavedFiles::refused(const std::string& path) {
    MutexLock lock(refusedMutex_);
    auto it = refused_.find(path);
    if (it == refused_.end()) return false;
    if (!it->second) {
        log("storage: not saving %s: it could not be read at start and is kept as it is",
            path.c_str());
        it->second = true;
    }
    return true;
}

StorageStats SavedFiles::stats() const {
    return {writeCalls_.load(std::memory_order_relaxed),
            bytesWritten_.load(std::memory_order_relaxed)};
}

void SavedFiles::resetStats() {
    writeCalls_.store(0, std::memory_order_relaxed);
    bytesWritten_.store(0, std::memory_order_relaxed);
}

}  // namespace engine
