// File utilities: the writable path the game saves into, the resource search paths and the
// full-path lookup through them, whole-file reads, and the atomic replacement of a saved file.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/storage/Checkpoints.h"

namespace engine {

/// Counts of the writes made through FileUtils::writeFileAtomic since the last reset.
struct StorageStats {
    uint64_t writeCalls = 0;    ///< calls of writeFileAtomic, successful or not
    uint64_t bytesWritten = 0;  ///< bytes of the files that were replaced successfully
};
StorageStats storageStats();
void resetStorageStats();

/// The writable path a local run uses until a host sets one: $XDG_DATA_HOME/melvane/ when that
/// is an absolute path (a relative one is ignored, as the XDG base directory rules say), else
/// $HOME/.local/share/melvane/ (HOME absolute), else the same under the account's home from
/// the user database. "" when there is no usable home: the game must then be told a folder.
std::string defaultWritablePath();

/// Far above any real saved file (a full one is some 4 KiB), far below what memory can take.
inline constexpr uint64_t kSavedFileSizeCap = 16u << 20;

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
};
/// Reads the saved file at the absolute `path` (never through the search paths): a regular
/// file only, a link at that name is not followed, a fifo or device is not waited on. Never
/// holds more than kSavedFileSizeCap + 1 bytes, whatever size the file claims.
SavedFileRead readSavedFile(const std::string& path);

/// A fresh candidate name "<dir>/<stem>.tmp-XXXXXX" (six random letters and digits). It is
/// not reserved: take it with an exclusive call (O_EXCL, link, mkdir) and draw another on EEXIST.
std::string temporaryName(const std::string& dir, const std::string& stem);

/// A file made for writing under a name that nothing had before it.
struct ExclusiveFile {
    int fd = -1;       ///< open write-only, close-on-exec; -1 when it could not be made (see errno)
    std::string path;  ///< "<dir>/<stem>.tmp-XXXXXX"
};
/// Creates a file under a temporaryName exclusively: never an existing file and never through
/// a link planted at that name, so nobody else's file can be written through it. A taken name
/// is retried with fresh letters. The caller closes `fd` and renames or unlinks `path`. `mode`
/// is narrowed by the umask as usual.
ExclusiveFile createExclusiveFile(const std::string& dir, const std::string& stem,
                                  unsigned mode = 0644);
/// True for a name temporaryName makes (the folder left out).
bool isExclusiveFileName(std::string_view name);
/// Deletes the files of `dir` with such names: what a run that died mid-save left behind. Only
/// for a folder no other process writes in (the data folder under its lock). A link at such a
/// name is removed itself, its target is not touched. Returns how many were removed.
int removeStaleTemporaries(const std::string& dir);

/// How putInPlace put a file at its name.
enum class PutInPlace {
    Swapped,  ///< the two names were swapped: the temporary's name now holds the old file
    Renamed,  ///< renamed over (no old file, or a file system that cannot swap): it is gone
    Failed,   ///< errno set, both names as they were
};
/// Gives the file at `tmp` the name `path`, as a rename over it would, but where the file
/// system can, by swapping the two names: the old file then stays under `tmp` until the caller
/// removes or reuses it, so that the caller's thread never waits while the file system frees
/// what the old file held (on a disk mounted with discard, a rename over a file waits for the
/// device to trim its blocks). A folder at `path` is refused, as a rename refuses it.
PutInPlace putInPlace(const std::string& tmp, const std::string& path);

/// Writes `bytes` to the open temporary `tmp` (syncing them to the medium first when `sync`),
/// closes it and puts it in place at `path` (putInPlace). On failure the temporary is removed,
/// `step` names what failed ("write", "fsync", "close" or "rename") and errno says why.
PutInPlace writeInPlace(const ExclusiveFile& tmp, std::string_view bytes, const std::string& path,
                        bool sync, const char*& step);

class FileUtils {
public:
    static FileUtils& instance();

    /// The folder the game saves into; always ends with '/'. Until a host sets it:
    /// $XDG_DATA_HOME/melvane/ or, without that variable, ~/.local/share/melvane/.
    const std::string& writablePath() const;
    /// Sets the writable path (a separator is appended when missing) and creates the folder
    /// when it does not exist.
    void setWritablePath(std::string dir);
    /// Grows by one every time the writable path changes, so that stores holding a memory copy
    /// of a saved file can notice cheaply that they must read again.
    uint64_t writablePathGeneration() const { return writablePathGeneration_; }

    /// Replaces the resource search paths; each gets a trailing '/' when it has none.
    void setSearchPaths(std::vector<std::string> paths);
    /// Adds one search path at the end, or in front of the others when `front` is true.
    void addSearchPath(std::string path, bool front = false);
    const std::vector<std::string>& searchPaths() const { return searchPaths_; }
    /// The installed package's own files (what a phone's app package holds: the music and the
    /// splash picture), looked in after the search paths. Empty = none.
    void setPackageRoot(std::string dir);
    const std::string& packageRoot() const { return packageRoot_; }

    /// The full path of a content file: the first search path (in order) that holds `name`.
    /// An absolute path is returned as it is when the file exists. "" when not found.
    /// With no search paths at all, a relative name is looked up from the working folder.
    /// A name once found is remembered until the search paths or the package root change
    /// (content does not move while the game runs; a sound played each second is not looked
    /// up on the disk each second).
    std::string fullPathForFilename(const std::string& name) const;
    /// True when `path` names an existing regular file (relative names go through the search).
    bool isFileExist(const std::string& path) const;
    /// The whole content of a file given by absolute path or by name (through the search);
    /// empty when it cannot be found or read.
    std::optional<std::string> readFile(const std::string& pathOrName) const;

    /// Replaces the file at `path` so that a crash at any moment leaves either the old or the
    /// new content, never a mix: writes a fresh temporary of createExclusiveFile in the same
    /// folder and puts it in place (putInPlace; creating the folder when missing), so a reader
    /// and a killed process see the new content as soon as this returns. The old file is left
    /// to the checkpoint worker to remove. Syncing it to the medium is
    /// left to the next checkpoint (see Checkpoints); with `backup`, that checkpoint also keeps
    /// a synced copy of `bytes` as "<path>.bak". A link at `path` is replaced, never written
    /// through. On failure returns false and leaves the old file intact; the log gets one line
    /// when a file starts failing (not again for each retry) and one when it saves again.
    /// `path` must be absolute: a relative one would land wherever the process happens to run,
    /// so it is refused (and logged).
    bool writeFileAtomic(const std::string& path, std::string_view bytes, bool backup = false);
    /// When and how the replaced files reach the medium.
    Checkpoints& checkpoints() { return checkpoints_; }

private:
    FileUtils();
    void forgetFound();

    std::string writablePath_;
    uint64_t writablePathGeneration_ = 0;
    Checkpoints checkpoints_;
    std::vector<std::string> searchPaths_;
    std::string packageRoot_;
    mutable std::mutex foundMutex_;
    mutable std::unordered_map<std::string, std::string> found_;  // name -> full path
};

}  // namespace engine
