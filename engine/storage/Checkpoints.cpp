#include "engine/storage/Checkpoints.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <utility>

#include "engine/core/Log.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/Storage.h"

namespace engine {
namespace {

constexpr auto kInterval = std::chrono::seconds(1);
// Discarded files are removed a batch at a time (or at the next checkpoint, whichever comes
// first): waking the worker for each save would cost more than the removal saves.
constexpr size_t kDiscardBatch = 16;
// Ready files per saved file: a stock between kReadyFewest and kReadyMost, refilled when a
// file is down to a third of it. A save that finds none ready doubles the stock; a quarter of
// a second of real time in which none ran out halves it. A game saving a few times a second keeps
// the fewest (every file made ahead is an inode and an entry of the folder, which the journal
// writes again at each commit: a deep stock costs the medium writes); a burst of saves, as
// a headless run makes, gets a deep one, so that the worker keeps up.
constexpr size_t kReadyFewest = 2;
constexpr size_t kReadyMost = 24;
constexpr auto kReadyEbb = std::chrono::milliseconds(250);

}  // namespace

Checkpoints::~Checkpoints() {
    stopWorker();
}

void Checkpoints::reportFailure(const std::string& path, const char* step, int error) {
    MutexLock lock(failuresMutex_);
    const int times = ++failures_[path];
    if (times == 1) {
        log("storage: cannot sync %s to the disk (%s: %s); trying again at the next checkpoint",
            path.c_str(), step, std::strerror(error));
    } else if (times == 2) {
        log("storage: still cannot sync %s to the disk (%s: %s); trying again at each "
            "checkpoint",
            path.c_str(), step, std::strerror(error));
    }
}

void Checkpoints::reportSuccess(const std::string& path) {
    MutexLock lock(failuresMutex_);
    auto it = failures_.find(path);
    if (it == failures_.end()) return;
    log("storage: %s is synced to the disk again after %d failed checkpoint(s)", path.c_str(),
        it->second);
    failures_.erase(it);
}

void Checkpoints::changed(const std::string& path, std::string content, bool backup) {
    MutexLock lock(mutex_);
    if (mode_ == Mode::Off) return;
    const bool wasIdle = pending_.empty();
    auto it = pending_.find(path);
    if (it == pending_.end()) {
        const auto slash = path.rfind('/');
        std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        it = pending_.emplace(path, Pending{std::move(folder), {}, false, false}).first;
    }
    it->second.content = std::move(content);
    it->second.backup = backup;
    it->second.rewrite = false;  // a new content, not yet synced
    if (mode_ == Mode::Worker) startOrWake(wasIdle);
}

void Checkpoints::startOrWake(bool wake) {
    if (!worker_.joinable()) {
        worker_ = std::thread(&Checkpoints::workerLoop, this);
    } else if (wake) {
        wake_.notify_one();
    }
}

void Checkpoints::discard(std::string path) {
    MutexLock lock(mutex_);
    if (mode_ != Mode::Worker) {
        lock.unlock();
        storage_.fileSystem().unlink(path);
        return;
    }
    discarded_.push_back(std::move(path));
    startOrWake(discarded_.size() == kDiscardBatch);
}

ExclusiveFile Checkpoints::takeReady(const std::string& dir, const std::string& stem) {
    MutexLock lock(mutex_);
    if (mode_ != Mode::Worker) return {};
    std::string path = dir + stem;
    auto it = ready_.find(path);
    if (it == ready_.end()) {
        Ready fresh;
        fresh.folder = dir;
        fresh.stem = stem;
        fresh.since = std::chrono::steady_clock::now();
        it = ready_.emplace(std::move(path), std::move(fresh)).first;
    }
    Ready& ready = it->second;
    ExclusiveFile file;
    if (!ready.files.empty()) {
        file = std::move(ready.files.back());
        ready.files.pop_back();
        ++readyTaken_;
    } else {
        ready.ranOut = true;
    }
    if (ready.files.size() <= ready.stock / 3 && !ready.failing && !readyLow_) {
        readyLow_ = true;
        startOrWake(true);
    }
    return file;
}

// Entries of ready_ are never erased while the worker runs: it reaches them unlocked.
void Checkpoints::makeReady(MutexLock&, bool retryFailing) {
    readyLow_ = false;
    if (storage_.savingStopped()) return;
    making_ = true;
    for (auto& [path, ready] : ready_) {
        if (ready.failing && !retryFailing) continue;
        const auto now = std::chrono::steady_clock::now();
        if (ready.ranOut) {
            ready.stock = std::min(2 * ready.stock, kReadyMost);
            ready.ranOut = false;
            ready.since = now;
        } else if (now - ready.since >= kReadyEbb) {
            ready.stock = std::max(ready.stock / 2, kReadyFewest);
            ready.since = now;
        }
        if (ready.files.size() > 2 * ready.stock) {
            // The burst is over: what it left beyond the stock goes, oldest first.
            std::vector<ExclusiveFile> surplus(
                std::make_move_iterator(ready.files.begin()),
                std::make_move_iterator(ready.files.end() - static_cast<ptrdiff_t>(ready.stock)));
            ready.files.erase(ready.files.begin(),
                              ready.files.end() - static_cast<ptrdiff_t>(ready.stock));
            withoutLock(mutex_, [&] { removeReady(std::move(surplus)); });
            continue;
        }
        if (ready.files.size() >= ready.stock) continue;
        const size_t want = ready.stock - ready.files.size();
        const std::string folder = ready.folder;
        const std::string stem = ready.stem;
        std::vector<ExclusiveFile> made;
        bool failed = false;
        withoutLock(mutex_, [&] {
            AtomicReplace& replace = storage_.replace();
            while (made.size() < want) {
                ExclusiveFile file = replace.createExclusive(folder, stem);
                // Said by the save that makes its own file, if it fails too.
                if (file.fd < 0) {
                    failed = true;
                    break;
                }
                made.push_back(std::move(file));
            }
        });
        ready.failing = failed;
        readyOpen_ = readyOpen_ || !made.empty();
        for (ExclusiveFile& file : made) ready.files.push_back(std::move(file));
    }
    making_ = false;
    makingDone_.notify_all();
}

void Checkpoints::closeReady(MutexLock&) {
    std::vector<int> open;
    for (auto& [path, ready] : ready_) {
        for (ExclusiveFile& file : ready.files) {
            if (file.fd >= 0) open.push_back(std::exchange(file.fd, -1));
        }
    }
    readyOpen_ = false;
    withoutLock(mutex_, [&] {
        for (int fd : open) storage_.fileSystem().close(fd);
    });
}

size_t Checkpoints::dropReady() {
    std::vector<ExclusiveFile> files;
    {
        MutexLock lock(mutex_);
        for (auto& [path, ready] : ready_) {
            for (ExclusiveFile& file : ready.files) files.push_back(std::move(file));
            ready.files.clear();
        }
        readyOpen_ = false;
    }
    return removeReady(std::move(files));
}

size_t Checkpoints::removeReady(std::vector<ExclusiveFile> files) {
    FileSystem& fs = storage_.fileSystem();
    size_t removed = 0;
    std::vector<std::string> failed;
    for (ExclusiveFile& file : files) {
        if (file.fd >= 0) fs.close(file.fd);
        if (fs.unlink(file.path) == 0) {
            ++removed;
        } else if (errno != ENOENT) {
            failed.push_back(std::move(file.path));
        }
    }
    // Tried again with the replaced files that could not be removed, at each checkpoint.
    if (!failed.empty()) {
        MutexLock lock(mutex_);
        stuck_.insert(stuck_.end(), std::make_move_iterator(failed.begin()),
                      std::make_move_iterator(failed.end()));
    }
    return removed;
}

void Checkpoints::soon() {
    MutexLock lock(mutex_);
    soon_ = true;
    wake_.notify_one();
}

void Checkpoints::finish() {
    if (mode() == Mode::Manual) {
        runNow();
        dropSpares();
        return;
    }
    stopWorker();
}

void Checkpoints::settle() {
    MutexLock lock(mutex_);
    if (mode_ == Mode::Off) return;
    if (mode_ == Mode::Manual) {
        lock.unlock();
        runNow();
        return;
    }
    if (pending_.empty() && begun_ == ended_) return;  // everything is on the medium already
    if (!worker_.joinable()) startOrWake(false);
    // The checkpoint in progress (if any) may have swapped out its work before the latest
    // change came in: the one after it is the one that holds every change made so far.
    const uint64_t target = begun_ + 1;
    soon_ = true;
    wake_.notify_one();
    while (ended_ < target && !(pending_.empty() && begun_ == ended_)) {
        checkpointEnded_.wait(lock);
    }
}

// Only the saving thread starts, stops and joins the worker, so worker_ does not change while
// it is joined; the join cannot hold mutex_, which the worker needs to finish.
void Checkpoints::joinWorker() NO_THREAD_SAFETY_ANALYSIS {
    worker_.join();
}

void Checkpoints::stopWorker() {
    MutexLock lock(mutex_);
    if (worker_.joinable()) {
        stop_ = true;
        wake_.notify_one();
        lock.unlock();
        joinWorker();
        lock.lock();
        worker_ = std::thread();
        stop_ = false;
        soon_ = false;
    }
    lock.unlock();
    dropSpares();  // a checkpoint taken by hand leaves one too
    dropReady();
}

bool Checkpoints::runNow() {
    PendingMap work;
    {
        MutexLock lock(mutex_);
        work.swap(pending_);
    }
    if (work.empty()) return false;
    take(work);
    return true;
}

void Checkpoints::setMode(Mode mode) {
    stopWorker();
    MutexLock lock(mutex_);
    mode_ = mode;
    if (mode == Mode::Off) pending_.clear();
}

Checkpoints::Mode Checkpoints::mode() const {
    MutexLock lock(mutex_);
    return mode_;
}

uint64_t Checkpoints::taken() const {
    MutexLock lock(mutex_);
    return taken_;
}

uint64_t Checkpoints::syncs() const {
    MutexLock lock(mutex_);
    return syncs_;
}

void Checkpoints::workerLoop() {
    using Clock = std::chrono::steady_clock;
    MutexLock lock(mutex_);
    Clock::time_point last{};  // a change after a quiet second is taken at once
    for (;;) {
        while (!stop_ && pending_.empty() && discarded_.empty() && !readyLow_) {
            if (!readyOpen_) {
                wake_.wait(lock);
                continue;
            }
            // A quiet second: the ready files are closed, so that nothing holds the disk.
            const uint64_t taken = readyTaken_;
            if (wake_.wait_for(lock, kInterval) == std::cv_status::timeout &&
                taken == readyTaken_) {
                closeReady(lock);
            }
        }
        const bool due = stop_ || soon_ || Clock::now() >= last + kInterval;
        if (!due && discarded_.size() < kDiscardBatch && !readyLow_) {
            const auto deadline = last + kInterval;
            while (!stop_ && !soon_ && discarded_.size() < kDiscardBatch && !readyLow_ &&
                   wake_.wait_until(lock, deadline) != std::cv_status::timeout) {
            }
            continue;
        }
        removeDiscarded(lock, due);
        if (!stop_) makeReady(lock, due);
        if (!due) continue;
        if (pending_.empty()) {
            if (stop_) break;
            continue;
        }
        soon_ = false;
        const bool stopping = stop_;
        PendingMap work;
        work.swap(pending_);
        ++begun_;
        lock.unlock();
        last = Clock::now();
        take(work);
        lock.lock();
        ++ended_;
        checkpointEnded_.notify_all();
        if (stopping) {
            removeDiscarded(lock, true);
            break;
        }
    }
}

size_t Checkpoints::removeDiscarded(MutexLock& lock, bool retry) {
    if (discarded_.empty() && (!retry || stuck_.empty())) return 0;
    std::vector<std::string> paths;
    paths.swap(discarded_);
    if (retry) {
        paths.insert(paths.end(), std::make_move_iterator(stuck_.begin()),
                     std::make_move_iterator(stuck_.end()));
        stuck_.clear();
    }
    // Another thread's batch first: a full-disk save counts on what it frees.
    while (removing_) removalDone_.wait(lock);
    removing_ = true;
    std::vector<std::string> failed;
    int error = 0;
    withoutLock(mutex_, [&] {
        FileSystem& fs = storage_.fileSystem();
        for (std::string& path : paths) {
            if (fs.unlink(path) == 0 || errno == ENOENT) continue;
            error = errno;
            failed.push_back(std::move(path));
        }
    });
    removing_ = false;
    removed_ += paths.size() - failed.size();
    removalDone_.notify_all();
    // Tried again at each checkpoint (the disk may be read-only for a while); what is left at
    // the end goes to the sweep of temporaries at the next start, which also leaves alone
    // anything that is not a file (a folder somebody put at a saved file's name).
    stuck_.insert(stuck_.end(), std::make_move_iterator(failed.begin()),
                  std::make_move_iterator(failed.end()));
    if (error != 0 && !removalFailing_) {
        log("storage: cannot remove %zu replaced file(s), the first %s (%s); trying again at "
            "each checkpoint",
            stuck_.size(), stuck_.front().c_str(), std::strerror(error));
    } else if (error == 0 && removalFailing_ && stuck_.empty()) {
        log("storage: replaced files are removed again");
    }
    removalFailing_ = !stuck_.empty();
    return paths.size() - failed.size();
}

uint64_t Checkpoints::progress() const {
    MutexLock lock(mutex_);
    return removed_ + taken_;
}

bool Checkpoints::reclaim(uint64_t since) {
    bool waited = false;
    size_t freed = 0;
    {
        MutexLock lock(mutex_);
        // The worker removed files or let go of one (a checkpoint ended) since the save failed.
        waited = removed_ + taken_ != since;
        const uint64_t before = removed_;
        waited = waited || removing_;
        while (removing_) removalDone_.wait(lock);
        removeDiscarded(lock, true);
        freed = static_cast<size_t>(removed_ - before);
    }
    // A checkpoint in progress holds a replaced file open (its room is only freed at the close)
    // and may be writing a spare: the save waits for it.
    if (!takeMutex_.try_lock()) {
        waited = true;
        takeMutex_.lock();
    }
    // The spares hold a file each, so an inode each: on a disk without free inodes they are
    // what the save needs. The next checkpoint writes a new backup file instead.
    freed += dropSparesLocked();
    takeMutex_.unlock();
    // Each ready file holds an inode, and the worker must not take back the room the save
    // needs: the ready files go, and no more are made until the next checkpoint.
    {
        MutexLock lock(mutex_);
        waited = waited || making_;
        while (making_) makingDone_.wait(lock);
        for (auto& [path, ready] : ready_) ready.failing = true;
    }
    freed += dropReady();
    return freed > 0 || waited;
}

void Checkpoints::take(PendingMap& work) {
    MutexLock taking(takeMutex_);
    // The one-copy lock is looked at once a checkpoint: a copy that lost the folder to another
    // one keeps no backup of what it has.
    if (!storage_.keepsDataFolder()) return;
    AtomicReplace& replace = storage_.replace();
    uint64_t syncs = 0;
    std::map<std::string, std::vector<std::string>> folders;  // folder -> its paths
    std::map<std::string, std::string> displaced;  // path -> the backup its checkpoint replaced
    PendingMap failed;
    for (auto& [path, pending] : work) {
        folders[pending.folder].push_back(path);
        syncs += 1;
        if (pending.backup) {
            std::string old;
            if (!keepBackup(path, pending, old)) {
                pending.rewrite = true;
                failed.emplace(path, std::move(pending));
            }
            if (!old.empty()) displaced.emplace(path, std::move(old));
        } else if (!syncLive(path, pending)) {
            failed.emplace(path, std::move(pending));
        }
    }
    for (auto& [folder, paths] : folders) {
        syncs += 1;
        if (!replace.syncFolder(folder)) {
            if (errno == ENOENT) continue;  // the folder is gone, and with it what to keep
            reportFailure(folder, "fsync", errno);
            // Its names may not be on the disk: every file of it is written anew next time
            // (the copies and the files as they were saved), not merely synced again.
            for (const std::string& path : paths) {
                auto it = work.find(path);
                if (it == work.end()) continue;
                it->second.rewrite = true;
                failed.insert_or_assign(path, it->second);
            }
            // A replaced backup the disk may still call the backup must not be written over.
            for (const std::string& path : paths) {
                auto old = displaced.find(path);
                if (old == displaced.end()) continue;
                storage_.fileSystem().unlink(old->second);
                displaced.erase(old);
            }
            continue;
        }
        reportSuccess(folder);
    }
    // A replaced backup becomes the next checkpoint's spare only once the swap is on the disk.
    for (auto& [path, old] : displaced) spares_[path] = std::move(old);
    MutexLock lock(mutex_);
    ++taken_;
    syncs_ += syncs;
    // What failed is tried again, unless a newer change of the same file is waiting already.
    for (auto& [path, pending] : failed) pending_.try_emplace(path, std::move(pending));
}

// A file without a backup: its own content is what must reach the disk. After a failed sync it
// is written anew (synced) under a fresh temporary and put in place, unless it changed since.
bool Checkpoints::syncLive(const std::string& path, Pending& pending) {
    FileSystem& fs = storage_.fileSystem();
    if (pending.rewrite) {
        const char* step = "write";
        if (!storage_.replace().replace(path, pending.content, true, step)) {
            if (errno == ENOENT) return true;
            reportFailure(path, step, errno);
            return false;
        }
        reportSuccess(path);
        return true;
    }
    const int fd = fs.open(path, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return true;  // replaced or removed since; the folder's sync still counts
    const bool ok = fs.fsync(fd) == 0;
    const int error = errno;
    fs.close(fd);
    if (!ok) {
        reportFailure(path, "fsync", error);
        pending.rewrite = true;
        return false;
    }
    reportSuccess(path);
    return true;
}

// The spare of `path` opened for writing over, when it can be: a regular file of ours, of
// exactly `size` bytes (writing it then changes only its content, which syncs without a
// journal commit), and no other name of any file. Otherwise it is removed: -1.
int Checkpoints::openSpare(const std::string& path, size_t size, std::string& spare) {
    auto it = spares_.find(path);
    if (it == spares_.end()) return -1;
    spare = std::move(it->second);
    spares_.erase(it);
    const ExclusiveFile file = storage_.replace().reopenOurs(spare, size);
    if (file.fd >= 0) return file.fd;
    storage_.fileSystem().unlink(spare);
    spare.clear();
    return -1;
}

size_t Checkpoints::dropSpares() {
    MutexLock taking(takeMutex_);
    return dropSparesLocked();
}

size_t Checkpoints::dropSparesLocked() {
    size_t removed = 0;
    for (const auto& [path, spare] : spares_) {
        if (storage_.fileSystem().unlink(spare) == 0) ++removed;
    }
    spares_.clear();
    return removed;
}

// Writes the checkpoint's copy under a name of ours (the spare, or a fresh exclusive one; after
// a failed sync always a fresh one), syncs it, and only then gives it the backup's name: the
// backup is always a whole synced file, and never the live file's inode. `old` gets the
// replaced backup when the names were swapped.
bool Checkpoints::keepBackup(const std::string& path, const Pending& pending, std::string& old) {
    const std::string& bytes = pending.content;
    AtomicReplace& replace = storage_.replace();
    ExclusiveFile tmp;
    if (!pending.rewrite) tmp.fd = openSpare(path, bytes.size(), tmp.path);
    if (tmp.fd < 0) {
        tmp = replace.createExclusive(pending.folder, path.substr(pending.folder.size()) + ".bak");
        if (tmp.fd < 0) {
            if (errno == ENOENT) return true;  // the folder is gone, and with it what to keep
            reportFailure(path, "create", errno);
            return false;
        }
    }
    const char* step = "write";
    const PutInPlace put = replace.writeInPlace(tmp, bytes, path + ".bak", true, step);
    if (put == PutInPlace::Failed) {
        reportFailure(path, step, errno);
        return false;
    }
    if (put == PutInPlace::Swapped) old = std::move(tmp.path);
    reportSuccess(path);
    return true;
}

}  // namespace engine
