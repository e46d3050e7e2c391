// The file-system calls the storage layer makes, behind one seam, so that a test can put a
// simulated disk where the real one is (one that forgets at a power cut what was never synced).
// The calls keep the POSIX shape: file descriptors, O_* flags, -1 with errno on failure.
//
// The border: every call on the data folder and on the cache (the saves, the checkpoints, the
// lock files, the sweep of temporaries, the cache folder's making and moving, the unpack) goes
// through the session's seam, Storage::fileSystem(), so that a simulated disk sees all of it.
// Files the player names (--dump, --screenshot, a recording, a replay's output) and the build's
// outputs (the resource archive and its stamp) belong to no session: they are written over the
// plain POSIX file system, not through the seam, by the same steps (a temporary created
// exclusively in the named file's folder, written whole, then renamed): the build's outputs by
// AtomicReplace on realFileSystem(), the player's by writeOutputFile (host/desktop), whose
// write keeps answering the stop signals.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual int open(const std::string& path, int flags, mode_t mode = 0) = 0;
    virtual ssize_t read(int fd, void* buffer, size_t size) = 0;
    virtual ssize_t write(int fd, const void* bytes, size_t size) = 0;
    /// Makes the file's content (or, for a folder opened with O_DIRECTORY, its entries) durable.
    virtual int fsync(int fd) = 0;
    /// Makes a file's content durable, and of its metadata only what reading it back needs.
    virtual int syncData(int fd) = 0;
    virtual int close(int fd) = 0;
    virtual int fstat(int fd, struct stat* st) = 0;
    /// Follows links.
    virtual int stat(const std::string& path, struct stat* st) = 0;
    /// Does not follow a link at `path`.
    virtual int lstat(const std::string& path, struct stat* st) = 0;
    virtual int rename(const std::string& from, const std::string& to) = 0;
    /// A rename that fails with EEXIST when `to` exists.
    virtual int renameNoReplace(const std::string& from, const std::string& to) = 0;
    /// Swaps what the two names hold, both at once. EINVAL (or ENOSYS, EOPNOTSUPP) where the
    /// file system cannot; ENOENT when either name is missing.
    virtual int exchange(const std::string& a, const std::string& b) = 0;
    virtual int link(const std::string& from, const std::string& to) = 0;
    virtual int unlink(const std::string& path) = 0;
    virtual int mkdir(const std::string& path, mode_t mode) = 0;
    /// The names in a folder ("." and ".." left out); false with errno when it cannot be read.
    virtual bool listFolder(const std::string& path, std::vector<std::string>& names) = 0;
    virtual int fchmod(int fd, mode_t mode) = 0;
    /// Makes everything written to the file system that holds `fd` durable, contents and names
    /// (syncfs): one call where many files were written at once.
    virtual int syncFileSystem(int fd) = 0;
    /// An exclusive advisory lock on the open file, without waiting (flock); EWOULDBLOCK when
    /// another open file description holds it. Released when the descriptor is closed.
    virtual int lockExclusive(int fd) = 0;
};

/// Writes all of `bytes` to `fd` (retrying short writes and interruptions); false with errno set.
bool writeAll(FileSystem& fs, int fd, std::string_view bytes);

enum class ReadEnd { Done, Failed, OverCap };
/// Appends the rest of `fd` to `bytes` while it stays within `cap` bytes in all. Failed leaves
/// errno set; OverCap stops before the chunk that would pass the cap.
ReadEnd readToEnd(FileSystem& fs, int fd, std::string& bytes, size_t cap);

/// The file system of the current storage (see Storage::current()).
FileSystem& fileSystem();
/// The real one, whatever a storage uses (a simulated disk hands it what lies outside itself).
/// It holds no state.
FileSystem& realFileSystem();

}  // namespace engine
