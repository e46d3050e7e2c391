// Syncing the saved files to the medium behind the game. Every save replaces its file at once
// (a reader of the file and a killed process see the change); making the changes survive a
// power cut is left to checkpoints, taken on a worker thread at most once a second of real
// time while changes come in, and at once when the game goes to the background or ends. The
// thread that saves never syncs and never waits for a sync.
//
// A file saved with a backup also gets, at each checkpoint, "<file>.bak": a synced copy of the
// content the file had at that checkpoint, in a file of its own (never a second name of the
// live file), so what a power cut can leave is the live file or, when that did not survive,
// the content of the last checkpoint. The copy is swapped in for the old backup, and the old
// one, once that swap is on the disk, is written over in place by the next checkpoint (when
// the sizes match): a checkpoint then costs the file system one journal commit, not two.
//
// The worker also removes the files that saves push out of the way (a save swaps its new file
// with the old one, see SavedFiles::writeFileAtomic), so that the saving thread never waits while
// the file system frees what the old file held; and it makes the empty temporaries the next
// saves will write into ahead of them (takeReady), so that a save does not wait while the file
// system makes a file either. A save still writes the whole file into a file of its own that
// no name held before, and puts it in place before it returns: only the making moved.
//
// Only here does the storage layer read a clock (the monotonic one): it decides when a
// checkpoint is taken and how many files are made ahead, never what any file holds.
//
// Threads. The main thread (the game's) saves: changed(), discard(), takeReady(), reclaim() on
// a full disk, soon(), finish(). The worker, one per storage, started by the first change and
// joined by finish() or the storage's end, takes checkpoints, removes discarded files and makes
// ready ones. What each touches:
//   mutex_      pending_, discarded_, stuck_, removing_, removed_, ready_, the counters, mode_,
//               the worker's flags; both threads, never held across a file-system call.
//   takeMutex_  spares_; held for the whole of a checkpoint (worker, or runNow() on the caller's
//               thread) and by dropSpares() (finish, or a full-disk reclaim on the main thread,
//               which then waits for a checkpoint in progress).
//   failures_   the say-it-once counts of failing syncs; its own small lock, taken last.
// Lock order: takeMutex_ before mutex_; neither is taken while the other thread waits on it
// in the other order. The file system is the storage's, reached from both threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/AtomicReplace.h"
#include "engine/storage/ThreadSafety.h"

namespace engine {

class Storage;

class Checkpoints {
public:
    enum class Mode {
        Worker,  ///< a worker thread takes them (the game)
        Manual,  ///< only runNow() takes them, on the caller's thread (tests, drills)
        Off,     ///< nothing is ever synced and no backup is kept (fuzzing)
    };

    explicit Checkpoints(Storage& storage) : storage_(storage) {}
    ~Checkpoints();
    Checkpoints(const Checkpoints&) = delete;
    Checkpoints& operator=(const Checkpoints&) = delete;

    /// The file at `path` (absolute) was just replaced by `content`. With `backup`, the next
    /// checkpoint keeps a synced copy of it as "<path>.bak"; without, it syncs the file. After a
    /// failed sync the content is written anew rather than synced again: a later sync can
    /// report success for data the kernel has dropped.
    void changed(const std::string& path, std::string content, bool backup);
    /// `path` holds nothing that is needed any more (a file's previous content, under one of our
    /// temporary names): the worker removes it soon. Outside Worker mode it is removed at once.
    void discard(std::string path);
    /// An empty file of ours for the next save of `dir` + `stem`, made ahead by the worker under
    /// a temporary name nothing had before it (AtomicReplace::createExclusive), and open for
    /// writing while saves keep coming. After a second without a save the worker closes the
    /// ready files (a file open for writing keeps the disk from being made read-only), and
    /// the name comes with fd -1: open it with AtomicReplace::reopenOurs. No path when none is
    /// ready (the caller makes one itself). The first call for a file asks the worker to keep a
    /// few ready from then on. Only in Worker mode.
    ExclusiveFile takeReady(const std::string& dir, const std::string& stem);
    /// A save found the disk full: removes the discarded files now, on the caller's thread, after
    /// waiting for a removal or a checkpoint the worker is in the middle of, and drops the
    /// spares and the ready files. True when room may have come back (a file went, or the worker
    /// let go of one, since `since`: what progress() said before the save was tried).
    bool reclaim(uint64_t since);
    /// Grows whenever the worker removes a file or ends a checkpoint (so lets go of a file).
    uint64_t progress() const;
    /// The next checkpoint is taken without waiting for the rest of the second (background).
    void soon();
    /// Takes the last checkpoint and returns when it is on the medium (exit). A later change
    /// starts the worker again.
    void finish();
    /// The move to the background: asks the worker for a checkpoint now and returns when one
    /// that began after this call has ended (so every change made before it was tried on the
    /// medium), leaving the worker running. A disk that fails the sync does not hold the caller
    /// beyond that one checkpoint. Manual mode takes it on this thread; Off returns at once.
    void settle();
    /// Manual mode: takes the pending checkpoint on this thread. False when nothing was pending.
    bool runNow();
    /// Switching finishes the worker first (its pending checkpoint is taken).
    void setMode(Mode mode);
    Mode mode() const;

    /// Checkpoints taken, and fsync calls they made, since the process started.
    uint64_t taken() const;
    uint64_t syncs() const;

private:
    struct Pending {
        std::string folder;
        std::string content;
        bool backup = false;
        bool rewrite = false;  // its last sync failed: write the content anew
    };
    using PendingMap = std::map<std::string, Pending, std::less<>>;

    void workerLoop() EXCLUDES(mutex_, takeMutex_);
    void take(PendingMap& work) EXCLUDES(mutex_, takeMutex_);
    void startOrWake(bool wake) REQUIRES(mutex_);
    void makeReady(MutexLock& lock, bool retryFailing) REQUIRES(mutex_);
    void closeReady(MutexLock& lock) REQUIRES(mutex_);
    size_t dropReady() EXCLUDES(mutex_);
    // Closes and removes ready files taken out of ready_; the count removed.
    size_t removeReady(std::vector<ExclusiveFile> files) EXCLUDES(mutex_);
    size_t removeDiscarded(MutexLock& lock, bool retry) REQUIRES(mutex_);
    bool keepBackup(const std::string& path, const Pending& pending, std::string& old)
        REQUIRES(takeMutex_);
    bool syncLive(const std::string& path, Pending& pending) REQUIRES(takeMutex_);
    int openSpare(const std::string& path, size_t size, std::string& spare) REQUIRES(takeMutex_);
    size_t dropSpares() EXCLUDES(takeMutex_);
    size_t dropSparesLocked() REQUIRES(takeMutex_);
    void stopWorker() EXCLUDES(mutex_);
    void joinWorker();
    void reportFailure(const std::string& path, const char* step, int error)
        EXCLUDES(failuresMutex_);
    void reportSuccess(const std::string& path) EXCLUDES(failuresMutex_);

    Storage& storage_;
    // The paths whose sync fails, with how many checkpoints in a row failed them: the log says
    // so at the first failure and at the second, and once when it works again.
    Mutex failuresMutex_;
    std::map<std::string, int, std::less<>> failures_ GUARDED_BY(failuresMutex_);

    // Held while a checkpoint is taken; guards the spares. Taken before mutex_.
    Mutex takeMutex_ ACQUIRED_BEFORE(mutex_);
    // For each file with a backup: the backup its last checkpoint replaced, kept under our
    // temporary name to be written over by the next one, which saves the file system the
    // journal commit a new file costs.
    std::map<std::string, std::string, std::less<>> spares_ GUARDED_BY(takeMutex_);
    mutable Mutex mutex_;
    std::condition_variable_any wake_;
    PendingMap pending_ GUARDED_BY(mutex_);
    std::vector<std::string> discarded_ GUARDED_BY(mutex_);
    // The files saves are made into, by the worker, ahead of them: per saved file, its folder
    // and name and the empty temporaries ready for it.
    struct Ready {
        std::string folder;
        std::string stem;
        std::vector<ExclusiveFile> files;
        bool failing = false;  // the last making failed: tried again at the next checkpoint
        size_t stock = 2;      // how many to keep ready
        bool ranOut = false;   // a save found none since the stock was last looked at
        std::chrono::steady_clock::time_point since;  // the stock's last change
    };
    std::map<std::string, Ready, std::less<>> ready_ GUARDED_BY(mutex_);
    bool readyLow_ GUARDED_BY(mutex_) = false;   // a file's ready ones ran low: make more
    bool readyOpen_ GUARDED_BY(mutex_) = false;  // some ready files are open
    bool making_ GUARDED_BY(mutex_) = false;     // the worker is making ready files unlocked
    std::condition_variable_any makingDone_;
    uint64_t readyTaken_ GUARDED_BY(mutex_) = 0;
    // discarded files that could not be removed yet
    std::vector<std::string> stuck_ GUARDED_BY(mutex_);
    bool removalFailing_ GUARDED_BY(mutex_) = false;  // and the log said so
    // a thread is removing a batch outside the lock
    bool removing_ GUARDED_BY(mutex_) = false;
    uint64_t removed_ GUARDED_BY(mutex_) = 0;  // discarded files removed, by either thread
    std::condition_variable_any removalDone_;
    Mode mode_ GUARDED_BY(mutex_) = Mode::Worker;
    std::thread worker_ GUARDED_BY(mutex_);
    bool soon_ GUARDED_BY(mutex_) = false;
    bool stop_ GUARDED_BY(mutex_) = false;
    // Checkpoints the worker began and ended (ended also when the storage no longer keeps the
    // folder and nothing was written): what settle() waits on.
    uint64_t begun_ GUARDED_BY(mutex_) = 0;
    uint64_t ended_ GUARDED_BY(mutex_) = 0;
    std::condition_variable_any checkpointEnded_;
    uint64_t taken_ GUARDED_BY(mutex_) = 0;
    uint64_t syncs_ GUARDED_BY(mutex_) = 0;
};

}  // namespace engine
