// A disk in memory for power-cut drills: it holds what the running system sees (names, file
// contents) and, apart from that, what has reached the medium. fsync of a file makes its
// content durable; fsync of a folder makes the changes of its names durable. Everything else
// waits in an ordered journal of name changes and in each file's unsynced content.
//
// powerCut() gives what a restart would find: the durable names plus a prefix of the journal
// (a journaling file system applies name changes in order), and for every file whose content
// was not synced, one of: nothing of it (the synced content, or empty), a cut prefix, zeros of
// its length, or all of it. Symbolic links do not exist here; O_NOFOLLOW and O_EXCL behave as
// on a disk without links. The disk holds the paths under its root folder; every other path
// (the game's content, say) goes to the real file system.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/FileSystem.h"

namespace testsupport {

/// What a file's unsynced content becomes at a power cut.
enum class UnsyncedData { Nothing, CutPrefix, Zeros, All, Random };

class SimulatedDisk final : public engine::FileSystem {
public:
    /// A restart's view of the disk: full path -> content, and the folders.
    struct Image {
        std::map<std::string, std::string> files;
        std::set<std::string> folders;
    };

    /// An empty disk at `root` (an absolute path that does not exist on the real disk).
    explicit SimulatedDisk(std::string root) : root_(trimmed(std::move(root))) {
        folders_.insert(root_);
    }
    /// A disk holding `image`, all of it durable (the machine was switched on again).
    SimulatedDisk(std::string root, const Image& image) : root_(trimmed(std::move(root))) {
        folders_ = image.folders;
        for (const auto& [path, bytes] : image.files) {
            const int inode = nextInode_++;
            inodes_[inode] = {bytes, bytes, true};
            names_[path] = inode;
        }
        durableNames_ = names_;
    }

    /// Called after every operation (under the disk's lock) with the operation's name and path;
    /// a drill takes its power cuts from here.
    std::function<void(const char* op, const std::string& path)> afterOperation;
    /// False: exchange() fails with EINVAL, as on a file system that cannot swap two names.
    bool canExchange = true;
    /// Asked before every operation (under the disk's lock) with its name ("open", "create",
    /// "read", "lstat", "write", "fsync", "fsync-folder", "rename", "rename-noreplace" (then
    /// "rename" too), "exchange", "link", "unlink", "mkdir") and path: an errno fails the call
    /// with it, 0 lets it run. The disk's state is unchanged by a failed call. For "read",
    /// kShortRead ends the file there instead, as a read cut short does.
    std::function<int(const char* op, const std::string& path)> failWith;
    static constexpr int kShortRead = -1;

    /// Operations so far, of every kind.
    size_t operations() const {
        std::lock_guard lock(mutex_);
        return operations_;
    }
    size_t syncs() const {
        std::lock_guard lock(mutex_);
        return syncs_;
    }

    /// The image a restart would find if the power went now. `journalKept` picks how much of the
    /// unsynced name changes survive (0 to 1 of them, in order; negative: a random share).
    Image powerCut(UnsyncedData data, double journalKept, std::mt19937& random) const {
        std::lock_guard lock(mutex_);
        return cutLocked(data, journalKept, random);
    }
    /// The same, for use inside afterOperation (the lock is held there already).
    Image powerCutInside(UnsyncedData data, double journalKept, std::mt19937& random) const {
        return cutLocked(data, journalKept, random);
    }

    /// What the running system reads at `path` now; for use inside afterOperation.
    std::optional<std::string> contentInside(const std::string& path) const {
        auto it = names_.find(path);
        if (it == names_.end()) return std::nullopt;
        return inodes_.at(it->second).data;
    }

    /// What the running system sees now.
    Image current() const {
        std::lock_guard lock(mutex_);
        Image image;
        image.folders = folders_;
        for (const auto& [path, inode] : names_) image.files[path] = inodes_.at(inode).data;
        return image;
    }

    // engine::FileSystem
    int open(const std::string& path, int flags, mode_t mode) override {
        if (!mine(path)) return real().open(path, flags, mode);
        std::lock_guard lock(mutex_);
        if (flags & O_DIRECTORY) {
            if (!folders_.count(trimmed(path))) return fail(ENOENT);
            if (int e = injected("open", path)) return fail(e);
            return done("open", path, newFd({-1, trimmed(path), true, 0}));
        }
        auto it = names_.find(path);
        if (it == names_.end()) {
            if (!(flags & O_CREAT)) return fail(ENOENT);
            if (!folders_.count(folderOf(path))) return fail(ENOENT);
            if (int e = injected("create", path)) return fail(e);
            const int inode = nextInode_++;
            inodes_[inode] = {};
            names_[path] = inode;
            journal_.push_back({Change::Set, path, inode, {}});
            return done("create", path, newFd({inode, path, false, 0}));
        }
        if ((flags & O_CREAT) && (flags & O_EXCL)) return fail(EEXIST);
        if (int e = injected("open", path)) return fail(e);
        if (flags & O_TRUNC) inodes_[it->second].data.clear();
        return done("open", path, newFd({it->second, path, false, 0}));
    }
    ssize_t read(int fd, void* buffer, size_t size) override {
        if (fd < kFirstFd) return real().read(fd, buffer, size);
        std::lock_guard lock(mutex_);
        auto it = fds_.find(fd);
        if (it == fds_.end() || it->second.folder) return fail(EBADF);
        if (int e = injected("read", it->second.path)) return e == kShortRead ? 0 : fail(e);
        const std::string& data = inodes_[it->second.inode].data;
        const size_t n =
            it->second.offset >= data.size() ? 0 : std::min(size, data.size() - it->second.offset);
        std::memcpy(buffer, data.data() + it->second.offset, n);
        it->second.offset += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(int fd, const void* bytes, size_t size) override {
        if (fd < kFirstFd) return real().write(fd, bytes, size);
        std::lock_guard lock(mutex_);
        auto it = fds_.find(fd);
        if (it == fds_.end() || it->second.folder) return fail(EBADF);
        if (int e = injected("write", it->second.path)) return fail(e);
        std::string& data = inodes_[it->second.inode].data;
        if (data.size() < it->second.offset + size) data.resize(it->second.offset + size);
        std::memcpy(data.data() + it->second.offset, bytes, size);
        it->second.offset += size;
        return done("write", it->second.path, static_cast<ssize_t>(size));
    }
    int fsync(int fd) override {
        if (fd < kFirstFd) return real().fsync(fd);
        std::lock_guard lock(mutex_);
        auto it = fds_.find(fd);
        if (it == fds_.end()) return fail(EBADF);
        if (int e = injected(it->second.folder ? "fsync-folder" : "fsync", it->second.path))
            return fail(e);
        ++syncs_;
        if (it->second.folder) {
            syncFolder(it->second.path);
        } else {
            Inode& inode = inodes_[it->second.inode];
            inode.synced = inode.data;
            inode.everSynced = true;
        }
        return done("fsync", it->second.path, 0);
    }
    int syncData(int fd) override {
        if (fd < kFirstFd) return real().syncData(fd);
        return fsync(fd);  // a file's name is its folder's business here, as on a real disk
    }
    int close(int fd) override {
        if (fd < kFirstFd) return real().close(fd);
        std::lock_guard lock(mutex_);
        std::erase_if(locks_, [fd](const auto& held) { return held.second == fd; });
        return fds_.erase(fd) ? 0 : fail(EBADF);
    }
    int fstat(int fd, struct stat* st) override {
        if (fd < kFirstFd) return real().fstat(fd, st);
        std::lock_guard lock(mutex_);
        auto it = fds_.find(fd);
        if (it == fds_.end()) return fail(EBADF);
        if (it->second.folder) return folderStat(st);
        return fileStat(it->second.inode, st);
    }
    int stat(const std::string& path, struct stat* st) override {
        return mine(path) ? lstat(path, st) : real().stat(path, st);
    }
    int lstat(const std::string& path, struct stat* st) override {
        if (!mine(path)) return real().lstat(path, st);
        std::lock_guard lock(mutex_);
        if (int e = injected("lstat", path)) return fail(e);
        if (folders_.count(trimmed(path))) return folderStat(st);
        auto it = names_.find(path);
        return it == names_.end() ? fail(ENOENT) : fileStat(it->second, st);
    }
    int rename(const std::string& from, const std::string& to) override {
        if (!mine(from) || !mine(to)) return fail(EXDEV);
        std::lock_guard lock(mutex_);
        if (folders_.count(trimmed(from))) return renameFolder(trimmed(from), trimmed(to));
        auto it = names_.find(from);
        if (it == names_.end()) return fail(ENOENT);
        if (!folders_.count(folderOf(to))) return fail(ENOENT);
        if (folders_.count(trimmed(to))) return fail(EISDIR);
        if (int e = injected("rename", to)) return fail(e);
        const int inode = it->second;
        names_.erase(it);
        names_[to] = inode;
        journal_.push_back({Change::Remove, from, 0, {}});
        journal_.push_back({Change::Set, to, inode, {}});
        return done("rename", to, 0);
    }
    int renameNoReplace(const std::string& from, const std::string& to) override {
        if (!mine(from) || !mine(to)) return fail(EXDEV);
        {
            std::lock_guard lock(mutex_);
            if (names_.count(to) || folders_.count(trimmed(to))) return fail(EEXIST);
            if (int e = injected("rename-noreplace", to)) return fail(e);
        }
        return rename(from, to);
    }
    int exchange(const std::string& a, const std::string& b) override {
        if (!mine(a) || !mine(b)) return fail(EXDEV);
        std::lock_guard lock(mutex_);
        if (!canExchange) return fail(EINVAL);
        if (int e = injected("exchange", b)) return fail(e);
        auto first = names_.find(a);
        auto second = names_.find(b);
        if (first == names_.end() || second == names_.end()) return fail(ENOENT);
        std::swap(first->second, second->second);
        journal_.push_back({Change::Exchange, a, 0, b});
        return done("exchange", b, 0);
    }
    int link(const std::string& from, const std::string& to) override {
        if (!mine(from) || !mine(to)) return fail(EXDEV);
        std::lock_guard lock(mutex_);
        auto it = names_.find(from);
        if (it == names_.end()) return fail(ENOENT);
        if (names_.count(to)) return fail(EEXIST);
        if (int e = injected("link", to)) return fail(e);
        names_[to] = it->second;
        journal_.push_back({Change::Set, to, it->second, {}});
        return done("link", to, 0);
    }
    int unlink(const std::string& path) override {
        if (!mine(path)) return real().unlink(path);
        std::lock_guard lock(mutex_);
        if (!names_.count(path)) return fail(ENOENT);
        if (int e = injected("unlink", path)) return fail(e);
        names_.erase(path);
        journal_.push_back({Change::Remove, path, 0, {}});
        return done("unlink", path, 0);
    }
    int mkdir(const std::string& path, mode_t mode) override {
        if (!mine(path)) return real().mkdir(path, mode);
        std::lock_guard lock(mutex_);
        if (folders_.count(trimmed(path))) return fail(EEXIST);
        if (int e = injected("mkdir", path)) return fail(e);
        folders_.insert(trimmed(path));
        return done("mkdir", path, 0);
    }
    bool listFolder(const std::string& path, std::vector<std::string>& names) override {
        if (!mine(path)) return real().listFolder(path, names);
        std::lock_guard lock(mutex_);
        const std::string dir = trimmed(path);
        if (!folders_.count(dir)) {
            errno = ENOENT;
            return false;
        }
        names.clear();
        for (const auto& [name, inode] : names_) {
            if (folderOf(name) == dir) names.push_back(name.substr(dir.size() + 1));
        }
        return true;
    }
    int fchmod(int fd, mode_t mode) override {
        if (fd < kFirstFd) return real().fchmod(fd, mode);
        std::lock_guard lock(mutex_);
        return fds_.count(fd) ? 0 : fail(EBADF);
    }
    int syncFileSystem(int fd) override {
        if (fd < kFirstFd) return real().syncFileSystem(fd);
        std::lock_guard lock(mutex_);
        if (!fds_.count(fd)) return fail(EBADF);
        if (int e = injected("syncfs", root_)) return fail(e);
        ++syncs_;
        for (auto& [number, inode] : inodes_) {
            inode.synced = inode.data;
            inode.everSynced = true;
        }
        for (const Change& change : journal_) apply(durableNames_, change);
        journal_.clear();
        return done("syncfs", root_, 0);
    }
    /// flock: one holder per file (or folder) at a time, released when its descriptor is
    /// closed; "flock" is asked of failWith with the path the descriptor was opened with.
    int lockExclusive(int fd) override {
        if (fd < kFirstFd) return real().lockExclusive(fd);
        std::lock_guard lock(mutex_);
        auto it = fds_.find(fd);
        if (it == fds_.end()) return fail(EBADF);
        if (int e = injected("flock", it->second.path)) return fail(e);
        const std::string key = it->second.folder ? "folder " + it->second.path
                                                  : "inode " + std::to_string(it->second.inode);
        auto held = locks_.find(key);
        if (held != locks_.end() && held->second != fd) return fail(EWOULDBLOCK);
        locks_[key] = fd;
        return 0;
    }

private:
    struct Inode {
        std::string data;    // what the running system reads
        std::string synced;  // what reached the medium at the last fsync
        bool everSynced = false;
    };
    struct Fd {
        int inode;
        std::string path;
        bool folder;
        size_t offset;
    };
    struct Change {
        enum Kind { Set, Remove, Exchange } kind;
        std::string path;
        int inode;
        std::string other;  // Exchange: the second name (in the same folder)
    };

    static constexpr int kFirstFd = 1 << 20;  // above any real descriptor

    bool mine(const std::string& path) const {
        return path.compare(0, root_.size(), root_) == 0 &&
               (path.size() == root_.size() || path[root_.size()] == '/');
    }
    static engine::FileSystem& real() { return engine::realFileSystem(); }
    static std::string trimmed(std::string path) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    }
    static std::string folderOf(const std::string& path) {
        const auto slash = path.rfind('/');
        return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
    }
    // A folder and everything under it under a new name (made durable at once: no drill cuts
    // the power around one).
    int renameFolder(const std::string& from, const std::string& to) {
        if (names_.count(to)) return fail(ENOTDIR);
        if (folders_.count(to)) return fail(EEXIST);
        if (!folders_.count(folderOf(to))) return fail(ENOENT);
        if (int e = injected("rename", to)) return fail(e);
        auto moved = [&](const std::string& path) {
            return path == from || path.compare(0, from.size() + 1, from + "/") == 0;
        };
        std::set<std::string> folders;
        for (const std::string& folder : folders_) {
            folders.insert(moved(folder) ? to + folder.substr(from.size()) : folder);
        }
        folders_ = std::move(folders);
        for (auto* names : {&names_, &durableNames_}) {
            std::map<std::string, int> renamed;
            for (const auto& [path, inode] : *names) {
                renamed[moved(path) ? to + path.substr(from.size()) : path] = inode;
            }
            *names = std::move(renamed);
        }
        return done("rename", to, 0);
    }
    static int fail(int error) {
        errno = error;
        return -1;
    }
    int newFd(Fd fd) {
        const int n = nextFd_++;
        fds_[n] = std::move(fd);
        return n;
    }
    int injected(const char* op, const std::string& path) const {
        return failWith ? failWith(op, path) : 0;
    }
    template <typename T>
    T done(const char* op, const std::string& path, T result) {
        ++operations_;
        if (afterOperation) afterOperation(op, path);
        return result;
    }
    int fileStat(int inode, struct stat* st) const {
        std::memset(st, 0, sizeof *st);
        st->st_mode = S_IFREG | 0644;
        st->st_size = static_cast<off_t>(inodes_.at(inode).data.size());
        st->st_ino = static_cast<ino_t>(inode);
        st->st_dev = 1;
        st->st_uid = ::geteuid();
        nlink_t links = 0;
        for (const auto& entry : names_) links += entry.second == inode;
        st->st_nlink = links;
        return 0;
    }
    static int folderStat(struct stat* st) {
        std::memset(st, 0, sizeof *st);
        st->st_mode = S_IFDIR | 0755;
        st->st_dev = 1;
        st->st_uid = ::geteuid();
        st->st_nlink = 2;
        return 0;
    }
    // The folder's name changes reach the medium; the journal keeps the others in order.
    void syncFolder(const std::string& dir) {
        std::vector<Change> rest;
        for (auto& change : journal_) {
            if (folderOf(change.path) == dir) {
                apply(durableNames_, change);
            } else {
                rest.push_back(std::move(change));
            }
        }
        journal_ = std::move(rest);
    }
    static void apply(std::map<std::string, int>& names, const Change& change) {
        switch (change.kind) {
            case Change::Set:
                names[change.path] = change.inode;
                break;
            case Change::Remove:
                names.erase(change.path);
                break;
            case Change::Exchange: {
                // Both names are there in whatever state came before the swap: the journal keeps
                // a name change whole.
                auto a = names.find(change.path);
                auto b = names.find(change.other);
                if (a != names.end() && b != names.end()) {
                    std::swap(a->second, b->second);
                } else if (a != names.end()) {
                    names[change.other] = a->second;
                    names.erase(a);
                } else if (b != names.end()) {
                    names[change.path] = b->second;
                    names.erase(b);
                }
                break;
            }
        }
    }
    Image cutLocked(UnsyncedData data, double journalKept, std::mt19937& random) const {
        std::map<std::string, int> names = durableNames_;
        size_t kept = journal_.size();
        if (journalKept < 0) {
            kept = std::uniform_int_distribution<size_t>(0, journal_.size())(random);
        } else if (journalKept < 1) {
            kept = static_cast<size_t>(journalKept * static_cast<double>(journal_.size()));
        }
        for (size_t i = 0; i < kept; ++i) apply(names, journal_[i]);
        Image image;
        image.folders = folders_;
        std::map<int, std::string> survived;  // one fate per file, whatever its names
        for (const auto& [path, number] : names) {
            auto fateOf = survived.find(number);
            if (fateOf == survived.end()) {
                fateOf = survived.emplace(number, fate(inodes_.at(number), data, random)).first;
            }
            image.files[path] = fateOf->second;
        }
        return image;
    }
    static std::string fate(const Inode& inode, UnsyncedData data, std::mt19937& random) {
        if (inode.everSynced && inode.synced == inode.data) return inode.synced;
        if (data == UnsyncedData::Random) {
            data = static_cast<UnsyncedData>(std::uniform_int_distribution<int>(0, 3)(random));
        }
        switch (data) {
            case UnsyncedData::Nothing:
                return inode.everSynced ? inode.synced : std::string();
            case UnsyncedData::CutPrefix:
                return inode.data.substr(
                    0, std::uniform_int_distribution<size_t>(0, inode.data.size())(random));
            case UnsyncedData::Zeros:
                return std::string(inode.data.size(), '\0');
            default:
                return inode.data;
        }
    }

    mutable std::mutex mutex_;
    std::string root_;
    std::set<std::string> folders_;
    std::map<std::string, int> locks_;  // "inode N" or "folder PATH" -> the descriptor holding it
    std::map<std::string, int> names_;
    std::map<std::string, int> durableNames_;
    std::vector<Change> journal_;
    std::map<int, Inode> inodes_;
    std::map<int, Fd> fds_;
    int nextInode_ = 1;
    int nextFd_ = kFirstFd;
    size_t operations_ = 0;
    size_t syncs_ = 0;
};

/// Another process's way to the same disk: a storage owns its file system, so two storages (two
/// copies of the game) on one simulated disk each get a view of it. A test that changes one
/// call derives from it and overrides that call.
class DiskView : public engine::FileSystem {
public:
    explicit DiskView(engine::FileSystem& disk) : disk_(disk) {}
    int open(const std::string& p, int f, mode_t m) override { return disk_.open(p, f, m); }
    ssize_t read(int fd, void* b, size_t n) override { return disk_.read(fd, b, n); }
    ssize_t write(int fd, const void* b, size_t n) override { return disk_.write(fd, b, n); }
    int fsync(int fd) override { return disk_.fsync(fd); }
    int syncData(int fd) override { return disk_.syncData(fd); }
    int close(int fd) override { return disk_.close(fd); }
    int fstat(int fd, struct stat* st) override { return disk_.fstat(fd, st); }
    int stat(const std::string& p, struct stat* st) override { return disk_.stat(p, st); }
    int lstat(const std::string& p, struct stat* st) override { return disk_.lstat(p, st); }
    int rename(const std::string& a, const std::string& b) override { return disk_.rename(a, b); }
    int renameNoReplace(const std::string& a, const std::string& b) override {
        return disk_.renameNoReplace(a, b);
    }
    int exchange(const std::string& a, const std::string& b) override {
        return disk_.exchange(a, b);
    }
    int link(const std::string& a, const std::string& b) override { return disk_.link(a, b); }
    int unlink(const std::string& p) override { return disk_.unlink(p); }
    int mkdir(const std::string& p, mode_t m) override { return disk_.mkdir(p, m); }
    bool listFolder(const std::string& p, std::vector<std::string>& n) override {
        return disk_.listFolder(p, n);
    }
    int fchmod(int fd, mode_t m) override { return disk_.fchmod(fd, m); }
    int syncFileSystem(int fd) override { return disk_.syncFileSystem(fd); }
    int lockExclusive(int fd) override { return disk_.lockExclusive(fd); }

private:
    engine::FileSystem& disk_;
};

}  // namespace testsupport
