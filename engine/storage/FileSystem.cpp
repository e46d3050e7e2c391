#include "engine/storage/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace engine {
namespace {

class PosixFileSystem final : public FileSystem {
public:
    int open(const std::string& path, int flags, mode_t mode) override {
        int fd;
        do {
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
};

PosixFileSystem gPosix;
std::unique_ptr<FileSystem> gInstalled;
std::atomic<FileSystem*> gCurrent{&gPosix};

}  // namespace

bool writeAll(FileSystem& fs, int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = fs.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

FileSystem& fileSystem() {
    return *gCurrent.load(std::memory_order_acquire);
}

FileSystem& realFileSystem() {
    return gPosix;
}

std::unique_ptr<FileSystem> setFileSystem(std::unique_ptr<FileSystem> fs) {
    std::unique_ptr<FileSystem> previous = std::move(gInstalled);
    gInstalled = std::move(fs);
    gCurrent.store(gInstalled ? gInstalled.get() : &gPosix, std::memory_order_release);
    return previous;
}

}  // namespace engine
