// The one way a file of ours is put at its name: a temporary created exclusively in the same
// folder (never an existing name, never through a link), written whole, synced when asked, and
// put in place in one step, so that a reader or a killed process sees the old file or the new
// one and never a mix. Saves, checkpoints, the cache unpack with its stamp and the data-folder
// lock all go through here, and through the storage's file-system seam.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/storage/PathSet.h"

namespace engine {

class FileSystem;
class Storage;

/// Files the game makes are its player's alone, whatever the umask says.
inline constexpr mode_t kFileMode = 0600;
inline constexpr mode_t kFolderMode = 0700;

/// A file made for writing under a name that nothing had before it.
struct ExclusiveFile {
    int fd = -1;       ///< open write-only, close-on-exec; -1 when it could not be made (see errno)
    std::string path;  ///< "<dir>/<stem>.tmp-XXXXXX"
};

/// How putInPlace put a file at its name.
enum class PutInPlace {
    Swapped,  ///< the two names were swapped: the temporary's name now holds the old file
    Renamed,  ///< renamed over (no old file, or a file system that cannot swap): it is gone
    Failed,   ///< errno set, both names as they were
};

/// True for a name of our temporary shape "<stem>.tmp-XXXXXX" (the folder left out).
bool isExclusiveFileName(std::string_view name);

class AtomicReplace {
public:
    /// On the storage's file-system seam: every file of the data folder and the cache.
    explicit AtomicReplace(Storage& storage);
    /// On `fs` itself, for files that belong to no session (a file the player names, a build
    /// output): realFileSystem() for the plain POSIX one.
    explicit AtomicReplace(FileSystem& fs);
    AtomicReplace(const AtomicReplace&) = delete;
    AtomicReplace& operator=(const AtomicReplace&) = delete;

    /// A fresh candidate name "<dir>/<stem>.tmp-XXXXXX" (six random letters and digits). It is
    /// not reserved: take it with an exclusive call and draw another on EEXIST.
    std::string temporaryName(const std::string& dir, const std::string& stem);
    /// Creates a file (0600) under a temporaryName exclusively: never an existing file and never
    /// through a link planted at that name. A taken name is retried with fresh letters.
    ExclusiveFile createExclusive(const std::string& dir, const std::string& stem);

    /// Opens for writing a temporary of ours that was made and closed earlier (the checkpoint
    /// worker's ready files, empty; the backups a checkpoint writes over in place), only when it
    /// is still what was left there: a regular file of ours with no other name, of exactly
    /// `size` bytes, so never a link, a fifo or a file somebody put there since. fd -1
    /// otherwise (the name is then left as it is).
    ExclusiveFile reopenOurs(const std::string& path, uint64_t size);
    /// Gives the file at `tmp` the name `path`, as a rename over it would, but where the file
    /// system can, by swapping the two names: the old file then stays under `tmp` until the
    /// caller removes or reuses it, so that the caller's thread never waits while the file system
    /// frees what the old file held (on a disk mounted with discard, a rename over a file waits
    /// for the device to trim its blocks). A folder at `path` is refused, as a rename refuses it.
    PutInPlace putInPlace(const std::string& tmp, const std::string& path);
    /// Writes `bytes` to the open temporary `tmp` (syncing them to the medium first when `sync`),
    /// closes it and puts it in place at `path`. On failure the temporary is removed, `step`
    /// names what failed ("write", "fsync", "close" or "rename") and errno says why.
    PutInPlace writeInPlace(const ExclusiveFile& tmp, std::string_view bytes,
                            const std::string& path, bool sync, const char*& step);
    /// The whole replacement of `path` by `bytes` on the caller's thread, for files that are not
    /// saves (the unpacked cache, its stamp): a fresh temporary, the bytes (synced when `sync`),
    /// put in place, and the old file removed. False with errno and `step` on failure, with the
    /// old file as it was and no temporary left.
    bool replace(const std::string& path, std::string_view bytes, bool sync, const char*& step);
    /// Moves `path` (a file of any size, or anything else at that name) to the first free name
    /// of "<path>.damaged", "<path>.damaged-2", ... "-100": an earlier copy there is never
    /// overwritten. A no-replace rename where the file system has one, else a link and unlink,
    /// else (exFAT, FAT) a plain rename to a name just found free, which only the lock on our
    /// folder makes safe. The new name, or "" and `why` when it could not be moved.
    std::string setAside(const std::string& path, std::string& why);
    /// The same to the first free name of `nameOf(1)`, `nameOf(2)`, ... `nameOf(most)` (the
    /// lock's "<path>.aside", the cache's "<path>.set-aside-N"). On failure errno is set too.
    std::string setAsideAs(const std::string& path, const std::function<std::string(int)>& nameOf,
                           int most, std::string& why);
    /// Makes the names a folder's files were given durable (fsync of the folder).
    bool syncFolder(const std::string& dir);

    /// Creates `dir` and the folders above it that are missing (0700); false with errno.
    bool makeFolders(const std::string& dir);
    /// Deletes the files of `dir` with our temporary shape: what a run that died mid-save left
    /// behind. Only for a folder no other process writes in (the data folder under its lock). A
    /// link at such a name is removed itself, its target is not touched; folders are left.
    int removeStaleTemporaries(const std::string& dir);
    /// The same sweep with another name filter: deletes the files of `dir` whose names
    /// `isTemporary` takes, and says nothing. The count removed.
    int removeTemporaries(const std::string& dir,
                          const std::function<bool(std::string_view)>& isTemporary);

private:
    FileSystem& fs();
    std::string randomLetters();

    Storage* storage_;  // nullptr: on `plain_`
    FileSystem* plain_ = nullptr;
    std::atomic<uint64_t> nameState_;
    // The folders where the file system refused to swap two names: plain renames there.
    PathSet noExchange_;
    // The paths a file was swapped into: after that, what a swap takes out of them is the file
    // it put there. Only the first swap at a path needs to look at what it took out.
    PathSet swapped_;
};

}  // namespace engine
