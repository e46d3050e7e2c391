// The files the game saves: the writable path they live in, bounded reads by full path, and
// saves that replace a file atomically and leave its syncing to the next checkpoint.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/storage/PathSet.h"

#include "engine/storage/ThreadSafety.h"

namespace engine {

class Storage;

/// Far above any real saved file (a full one is some 4 KiB), far below what memory can take.
inline constexpr uint64_t kSavedFileSizeCap = 16u << 20;

/// The writable path a local run uses until a host sets one: $XDG_DATA_HOME/melvane/ when that
/// is an absolute path (a relative one is ignored, as the XDG base directory rules say), else
/// $HOME/.local/share/melvane/ (HOME absolute), else the same under the account's home from
/// the user database. "" when there is no usable home: the game must then be told a folder.
std::string defaultWritablePath();

/// Counts of the writes made through writeFileAtomic since the last reset.
struct StorageStats {
    uint64_t writeCalls = 0;    ///< calls of writeFileAtomic, successful or not
    uint64_t bytesWritten = 0;  ///< bytes of the files that were replaced successfully
};

/// What reading a saved file found.
struct SavedFileRead {
    enum class Status {
        Read,        ///< `bytes` holds the whole file
        Missing,     ///< nothing at all at that name
        CannotOpen,  ///< something is there but could not be read (see `why`)
        TooLarge,    ///< a regular file over kSavedFileSizeCap; nothing was kept of it
    };
    Status status = Status::Missing;
    std::string bytes;
    std::string why;  ///< for CannotOpen and TooLarge: a few words for the log
    /// The read failed in a way that may clear (EIO, ENOMEM, EAGAIN, EINTR, a short read).
    bool transient = false;
    int tries = 1;  ///< how many reads it took (more than one after a transient failure)
};

/// A read that may clear is tried this many times in all before anything is decided.
inline constexpr int kSavedFileReadTries = 5;

class SavedFiles {
public:
    /// `writablePath` "" is defaultWritablePath(); a separator is appended when missing. Fixed
    /// for the storage's life: another folder is another storage (another runtime).
    SavedFiles(Storage& storage, const std::string& writablePath);
    SavedFiles(const SavedFiles&) = delete;
    SavedFiles& operator=(const SavedFiles&) = delete;

    /// The folder the game saves into; always ends with '/'.
    const std::string& writablePath() const { return writablePath_; }
    /// Creates the folder (0700) when it does not exist.
    void makeWritableFolder();

    /// Reads the saved file at the absolute `path` (never through the search paths): a regular
    /// file only, a link at that name is not followed, a fifo or device is not waited on. Never
    /// holds more than kSavedFileSizeCap + 1 bytes, whatever size the file claims. A failure
    /// that may clear is tried again (kSavedFileReadTries in all, a few milliseconds apart).
    SavedFileRead read(const std::string& path);

    /// Replaces the file at the absolute `path` so that a crash at any moment leaves either the
    /// old or the new content: a fresh exclusive temporary in the same folder put in place (the
    /// folder made when missing), so a reader and a killed process see the new content as soon
    /// as this returns. Syncing is the next checkpoint's; with `backup`, that checkpoint also
    /// keeps a synced copy of `bytes` as "<path>.bak". A link at `path` is replaced, never
    /// written through. On a full disk (or one without inodes) the replaced files and the
    /// checkpoint spares give way first. On failure returns false and leaves the old file; the
    /// log says so once when a file starts failing, and once when it saves again.
    bool writeFileAtomic(const std::string& path, std::string_view bytes, bool backup = false);

    /// A file there at load that could not be read is never saved over in this run.
    void refuse(const std::string& path);
    void allow(const std::string& path);
    /// True for a refused path; the first time, the log says why the save is not made.
    bool refused(const std::string& path);

    StorageStats stats() const;
    void resetStats();

private:
    SavedFileRead readOnce(const std::string& path);
    bool attemptWrite(const std::string& dir, const std::string& path, std::string_view bytes,
                      const char*& step, std::string& swappedOut);

    Storage& storage_;
    const std::string writablePath_;
    // The files whose last save failed. A full or read-only disk fails the same save every frame
    // (the store keeps its changes pending and tries again): said once, and once when it works.
    PathSet failing_;
    Mutex refusedMutex_;
    std::map<std::string, bool> refused_ GUARDED_BY(refusedMutex_);  // path -> the log has said so
    std::atomic<uint64_t> writeCalls_{0};
    std::atomic<uint64_t> bytesWritten_{0};
};

}  // namespace engine
