/*
 * Forwards the storage layer's file calls to the system through one stateless object, and adds two
 * loops that move whole contents over any FileSystem. Interrupted calls are handled at two levels:
 * open and the lock retry by themselves, while read and write hand EINTR back, and writeAll() and
 * readToEnd() repeat them.
 */
#include "engine/storage/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <sys/file.h>
#include <cerrno>
#include <cstring>

namespace engine {
namespace {

class PosixFileSystem final : public FileSystem {
public:
    int open(const std::string& path, int flags, mode_t mode) override {
        int fd;
        do {
            // O_CLOEXEC keeps a program started by exec from inheriting the descriptor. An
            // inherited copy of a locked file would hold its flock even after this process had
            // closed its own.
            fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        return fd;
    }
    ssize_t read(int fd, void* buffer, size_t size) override { return ::read(fd, buffer, size); }
    ssize_t write(int fd, const void* bytes, size_t size) override {
        return ::write(fd, bytes, size);
    }
    int fsync(int fd) override { return ::fsync(fd); }
    int syncData(int fd) override { return ::fdatasync(fd); }
    // Not retried on EINTR, unlike open: Linux has already freed the descriptor by then, and a
    // second close could hit one that another thread just opened.
    int close(int fd) override { return ::close(fd); }
    int fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
    int stat(const std::string& path, struct stat* st) override { return ::stat(path.c_str(), st); }
    int lstat(const std::string& path, struct stat* st) override {
        return ::lstat(path.c_str(), st);
    }
    int rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str());
    }
    int renameNoReplace(const std::string& from, const std::string& to) override {
        // The kernel checks the target and renames in one step, so no file can appear at the new
        // name between the two.
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    }
    int exchange(const std::string& a, const std::string& b) override {
        return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    }
    int link(const std::string& from, const std::string& to) override {
        return ::link(from.c_str(), to.c_str());
    }
    int unlink(const std::string& path) override { return ::unlink(path.c_str()); }
    int mkdir(const std::string& path, mode_t mode) override { return ::mkdir(path.c_str(), mode); }
    bool listFolder(const std::string& path, std::vector<std::string>& names) override {
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) return false;
        // Cleared only once the folder is open, so a failed open leaves the caller's list as it
        // was.
        names.clear();
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        return true;
    }
    int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
    int syncFileSystem(int fd) override { return ::syncfs(fd); }
    int lockExclusive(int fd) override {
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        return locked;
    }
};

// Holds no state: every storage may use it at once.
PosixFileSystem gPosix;

}  // namespace

bool writeAll(FileSystem& fs, int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of what it is offered: if 4 of 10 bytes go out, the next
        // round offers the remaining 6 from offset 4. Empty content succeeds without a call.
        const ssize_t n = fs.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

ReadEnd readToEnd(FileSystem& fs, int fd, std::string& bytes, size_t cap) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = fs.read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadEnd::Failed;
        }
        if (n == 0) return ReadEnd::Done;
        // Compares with the room left, because adding the sizes could overflow under a huge cap;
        // the caller must therefore pass in no more than cap bytes. With a cap of 100000 and 65536
        // bytes held, 34464 remain, so a chunk of 40000 is dropped whole and the 65536 stay.
        if (static_cast<size_t>(n) > cap - bytes.size()) return ReadEnd::OverCap;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

FileSystem& realFileSystem() {
    return gPosix;
}

}  // namespace engine
