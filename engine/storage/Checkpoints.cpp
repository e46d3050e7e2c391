#include "engine/storage/Checkpoints.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <utility>

#include "engine/core/Log.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/FileUtils.h"

namespace engine {
namespace {

constexpr auto kInterval = std::chrono::seconds(1);

// The paths whose checkpoint failed last time: the log says so once, and once when it works
// again. Only the thread taking checkpoints touches it. Never destroyed: the worker of the
// FileUtils singleton takes its exit checkpoint while the other statics are torn down, and a
// set destroyed before it crashed the process at exit.
std::set<std::string>& failingPaths() {
    static auto* paths = new std::set<std::string>;
    return *paths;
}

void reportFailure(const std::string& path, const char* step, int error) {
    if (failingPaths().insert(path).second) {
        log("storage: cannot sync %s to the disk (%s: %s); trying again at the next checkpoint",
            path.c_str(), step, std::strerror(error));
    }
}

void reportSuccess(const std::string& path) {
    if (failingPaths().erase(path) > 0)
        log("storage: %s is synced to the disk again", path.c_str());
}

}  // namespace

Checkpoints::~Checkpoints() {
    stopWorker();
}

void Checkpoints::changed(const std::string& path, std::optional<std::string> backup) {
    std::lock_guard lock(mutex_);
    if (mode_ == Mode::Off) return;
    const bool wasIdle = pending_.empty();
    auto it = pending_.find(path);
    if (it == pending_.end()) {
        const auto slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        it = pending_.emplace(path, Pending{std::move(folder), {}}).first;
    }
    it->second.backup = std::move(backup);
    if (mode_ != Mode::Worker) return;
    if (!worker_.joinable()) {
        worker_ = std::thread(&Checkpoints::workerLoop, this);
    } else if (wasIdle) {
        wake_.notify_one();
    }
}

void Checkpoints::soon() {
    std::lock_guard lock(mutex_);
    soon_ = true;
    wake_.notify_one();
}

void Checkpoints::finish() {
    if (mode() == Mode::Manual) {
        runNow();
        return;
    }
    stopWorker();
}

void Checkpoints::stopWorker() {
    std::unique_lock lock(mutex_);
    if (!worker_.joinable()) return;
    stop_ = true;
    wake_.notify_one();
    lock.unlock();
    worker_.join();
    lock.lock();
    worker_ = std::thread();
    stop_ = false;
    soon_ = false;
}

bool Checkpoints::runNow() {
    PendingMap work;
    {
        std::lock_guard lock(mutex_);
        work.swap(pending_);
    }
    if (work.empty()) return false;
    take(work);
    return true;
}

void Checkpoints::setMode(Mode mode) {
    stopWorker();
    std::lock_guard lock(mutex_);
    mode_ = mode;
    if (mode == Mode::Off) pending_.clear();
}

Checkpoints::Mode Checkpoints::mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

uint64_t Checkpoints::taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
}

uint64_t Checkpoints::syncs() const {
    std::lock_guard lock(mutex_);
    return syncs_;
}

void Checkpoints::workerLoop() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    Clock::time_point last{};  // a change after a quiet second is taken at once
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !pending_.empty(); });
        if (pending_.empty()) break;  // stopping with nothing left
        wake_.wait_until(lock, last + kInterval, [&] { return stop_ || soon_; });
        soon_ = false;
        const bool stopping = stop_;
        PendingMap work;
        work.swap(pending_);
        lock.unlock();
        last = Clock::now();
        take(work);
        lock.lock();
        if (stopping) break;
    }
}

void Checkpoints::take(PendingMap& work) {
    FileSystem& fs = fileSystem();
    uint64_t syncs = 0;
    std::set<std::string> folders;
    PendingMap failed;
    for (auto& [path, pending] : work) {
        folders.insert(pending.folder);
        if (pending.backup) {
            syncs += 1;
            if (!keepBackup(path, pending)) failed.emplace(path, std::move(pending));
            continue;
        }
        // A file without a backup: its own content is what must reach the disk.
        const int fd = fs.open(path, O_RDONLY | O_NOFOLLOW);
        if (fd < 0) continue;  // replaced or removed since; the folder's sync still counts
        syncs += 1;
        if (fs.fsync(fd) != 0) {
            reportFailure(path, "fsync", errno);
            failed.emplace(path, std::move(pending));
        } else {
            reportSuccess(path);
        }
        fs.close(fd);
    }
    for (const std::string& folder : folders) {
        const int fd = fs.open(folder, O_RDONLY | O_DIRECTORY);
        if (fd < 0) continue;
        syncs += 1;
        if (fs.fsync(fd) != 0) reportFailure(folder, "fsync", errno);
        fs.close(fd);
    }
    std::lock_guard lock(mutex_);
    ++taken_;
    syncs_ += syncs;
    // What failed is tried again, unless a newer change of the same file is waiting already.
    for (auto& [path, pending] : failed) pending_.try_emplace(path, std::move(pending));
}

// Writes the checkpoint's copy under a fresh exclusive name, syncs it, and only then gives it
// the backup's name: the backup is always a whole synced file, and never the live file's inode.
bool Checkpoints::keepBackup(const std::string& path, const Pending& pending) {
    FileSystem& fs = fileSystem();
    const std::string stem = path.substr(pending.folder.size()) + ".bak";
    ExclusiveFile tmp = createExclusiveFile(pending.folder, stem);
    if (tmp.fd < 0) {
        if (errno == ENOENT) return true;  // the folder is gone, and with it what to keep
        reportFailure(path, "create", errno);
        return false;
    }
    const char* step = "write";
    bool ok = writeAll(fs, tmp.fd, *pending.backup);
    if (ok) {
        step = "fsync";
        ok = fs.fsync(tmp.fd) == 0;
    }
    int error = errno;
    if (fs.close(tmp.fd) != 0 && ok) {
        step = "close";
        error = errno;
        ok = false;
    }
    if (ok) {
        step = "rename";
        ok = fs.rename(tmp.path, path + ".bak") == 0;
        error = errno;
    }
    if (!ok) {
        fs.unlink(tmp.path);
        reportFailure(path, step, error);
        return false;
    }
    reportSuccess(path);
    return true;
}

}  // namespace engine
