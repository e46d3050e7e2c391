/*
 * Replaces a file by writing the new bytes to a temporary file in the same folder and then moving
 * that file over the name, so the name leads to the old contents or the new ones, not to half of
 * them. replace runs the whole path: createExclusive makes the temporary, writeInPlace fills and
 * closes it, and putInPlace swaps or renames it. Failures come back as a return value with the
 * cause in errno, which is why errno is saved around clean-up calls. The folders whose file system
 * cannot exchange names are remembered between calls. The remaining functions move files aside,
 * make and sync folders, and sweep up leftover temporaries.
 */
#include "engine/storage/AtomicReplace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/Paths.h"
#include "engine/storage/Storage.h"

namespace engine {
namespace {

constexpr std::string_view kTempMarker = ".tmp-";
constexpr size_t kTempLetters = 6;
constexpr std::string_view kTempAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

uint64_t randomSeed() {
    uint64_t seed = 0;
    // GRND_NONBLOCK makes the call fail instead of waiting when the system's randomness is not
    // ready; the process id then fills the upper half of the seed.
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
        seed = static_cast<uint64_t>(::getpid()) << 32;
    }
    return seed;
}

}  // namespace

bool isExclusiveFileName(std::string_view name) {
    // The `<=` demands at least one character before the marker: the marker and letters take 11,
    // so "a.tmp-abc123" (12 characters, marker at 1) passes and ".tmp-abc123" does not.
    if (name.size() <= kTempMarker.size() + kTempLetters) return false;
    const size_t marker = name.size() - kTempLetters - kTempMarker.size();
    if (name.substr(marker, kTempMarker.size()) != kTempMarker) return false;
    for (char c : name.substr(name.size() - kTempLetters)) {
        if (kTempAlphabet.find(c) == std::string_view::npos) return false;
    }
    return true;
}

AtomicReplace::AtomicReplace(Storage& storage) : storage_(&storage), nameState_(randomSeed()) {}

AtomicReplace::AtomicReplace(FileSystem& fs)
    : storage_(nullptr), plain_(&fs), nameState_(randomSeed()) {}

// The file system is asked of the storage at each call and not kept from construction.
FileSystem& AtomicReplace::fs() {
    return storage_ ? storage_->fileSystem() : *plain_;
}

// Six letters of the alphabet. Only a name: it needs no quality beyond being hard to guess in
// advance, and an exclusive create catches every collision anyway. The system's randomness is
// asked once per storage, not once per save; each name then mixes the next step of a counter
// from that seed (splitmix64).
std::string AtomicReplace::randomLetters() {
    constexpr uint64_t kStep = 0x9e3779b97f4a7c15;
    // fetch_add returns the value before the addition, so the step is added again to get this
    // call's own state. Concurrent callers get different states; relaxed order is enough because
    // no other data depends on the counter.
    uint64_t bits = nameState_.fetch_add(kStep, std::memory_order_relaxed) + kStep;
    bits = (bits ^ (bits >> 30)) * 0xbf58476d1ce4e5b9;
    bits = (bits ^ (bits >> 27)) * 0x94d049bb133111eb;
    bits ^= bits >> 31;
    std::string letters;
    for (size_t i = 0; i < kTempLetters; ++i) {
        // Takes base-36 digits from the low end, which gives 36^6, about 2.2 billion, possible
        // endings.
        letters.push_back(kTempAlphabet[bits % kTempAlphabet.size()]);
        bits /= kTempAlphabet.size();
    }
    return letters;
}

std::string AtomicReplace::temporaryName(const std::string& dir, const std::string& stem) {
    return withSeparator(dir) + stem + std::string(kTempMarker) + randomLetters();
}

ExclusiveFile AtomicReplace::createExclusive(const std::string& dir, const std::string& stem) {
    ExclusiveFile file;
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.path = temporaryName(dir, stem);
        // O_EXCL refuses any existing name, a link included; O_NOFOLLOW says so twice. The
        // umask can only narrow 0600: nobody else can read the file whatever it says.
        file.fd = fs().open(file.path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kFileMode);
        // Only a taken name is worth another try. Any other error ends the loop with errno still
        // telling the cause.
        if (file.fd >= 0 || errno != EEXIST) break;
    }
    if (file.fd < 0) file.path.clear();
    return file;
}

ExclusiveFile AtomicReplace::reopenOurs(const std::string& path, uint64_t size) {
    FileSystem& files = fs();
    ExclusiveFile file;
    // Opened without O_TRUNC, so a file that fails the checks below keeps its contents. O_NONBLOCK
    // keeps the open from hanging on a pipe that has no reader.
    const int fd = files.open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return file;
    struct stat st;
    // The checks look at the open descriptor, not the path, so they hold for the very file that
    // will be written. A second hard link is refused because writing would change the file under
    // its other name too.
    if (files.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
        static_cast<uint64_t>(st.st_size) == size && st.st_uid == ::geteuid()) {
        file.fd = fd;
        file.path = path;
        return file;
    }
    files.close(fd);
    return file;
}

// After Swapped the old contents sit under `tmp` and the caller must deal with them; after Renamed
// `tmp` no longer exists.
PutInPlace AtomicReplace::putInPlace(const std::string& tmp, const std::string& path) {
    FileSystem& files = fs();
    const std::string dir = folderOf(path);
    if (!noExchange_.contains(dir)) {
        if (files.exchange(tmp, path) == 0) {
            struct stat st;
            // Exchange also works on a folder, which a plain rename of a file would refuse, hence
            // the look at what came back under `tmp`. It is made only when swapped_.add returns
            // true.
            if (!swapped_.add(path) || files.lstat(tmp, &st) != 0 || !S_ISDIR(st.st_mode))
                return PutInPlace::Swapped;
            files.exchange(tmp, path);  // a folder had the name: put it back
            swapped_.remove(path);
            errno = EISDIR;
            return PutInPlace::Failed;
        }
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            // Remembered per folder, so later saves there go straight to rename. ENOENT is not
            // remembered, since the next save will find a file to exchange with.
            noExchange_.add(dir);
        } else if (errno != ENOENT) {  // ENOENT: nothing at `path` yet
            return PutInPlace::Failed;
        }
    }
    return files.rename(tmp, path) == 0 ? PutInPlace::Renamed : PutInPlace::Failed;
}

// Takes over the descriptor and closes it on every path. `step` is left naming the stage that
// failed, and on failure the temporary is removed.
PutInPlace AtomicReplace::writeInPlace(const ExclusiveFile& tmp, std::string_view bytes,
                                       const std::string& path, bool sync, const char*& step) {
    FileSystem& files = fs();
    step = "write";
    bool ok = writeAll(files, tmp.fd, bytes);
    if (ok && sync) {
        step = "fsync";
        ok = files.syncData(tmp.fd) == 0;
    }
    // close may overwrite errno, so the write or sync error is saved first; a close error counts
    // only when the earlier steps succeeded.
    int error = errno;
    if (files.close(tmp.fd) != 0 && ok) {
        step = "close";
        error = errno;
        ok = false;
    }
    PutInPlace put = PutInPlace::Failed;
    if (ok) {
        step = "rename";
        put = putInPlace(tmp.path, path);
        error = errno;
    }
    if (put == PutInPlace::Failed) {
        files.unlink(tmp.path);
        errno = error;
    }
    return put;
}

bool AtomicReplace::replace(const std::string& path, std::string_view bytes, bool sync,
                            const char*& step) {
    const auto slash = path.rfind('/');
    step = "create";
    // The path needs a folder part and a name: "save" and "dir/" both fail with EINVAL.
    if (slash == std::string::npos || slash + 1 == path.size()) {
        errno = EINVAL;
        return false;
    }
    // The temporary goes into the target's own folder because a rename cannot cross file systems.
    const ExclusiveFile tmp = createExclusive(path.substr(0, slash + 1), path.substr(slash + 1));
    if (tmp.fd < 0) return false;
    const PutInPlace put = writeInPlace(tmp, bytes, path, sync, step);
    if (put == PutInPlace::Failed) return false;
    // The result is ignored as the new contents are already in place; a leftover still matches
    // isExclusiveFileName, so removeStaleTemporaries can collect it.
    if (put == PutInPlace::Swapped) fs().unlink(tmp.path);
    return true;
}

std::string AtomicReplace::setAside(const std::string& path, std::string& why) {
    // The names tried for "a" are "a.damaged", "a.damaged-2" and so on up to "a.damaged-100".
    std::string aside = setAsideAs(
        path, [&](int n) { return path + ".damaged" + (n == 1 ? "" : "-" + std::to_string(n)); },
        100, why);
    if (aside.empty() && errno == EEXIST) why = "a hundred damaged copies are there already";
    return aside;
}

std::string AtomicReplace::setAsideAs(const std::string& path,
                                      const std::function<std::string(int)>& nameOf, int most,
                                      std::string& why) {
    FileSystem& files = fs();
    auto unsupported = [](int e) {
        return e == EINVAL || e == ENOSYS || e == EPERM || e == EOPNOTSUPP || e == EMLINK;
    };
    // The ways down: no-replace rename, link and unlink, plain rename to a free name. A file
    // system that refuses one way refuses it for every name, so the way is kept.
    int way = 0;
    int error = EEXIST;
    // `n` moves on only when a name is taken, so a change of way retries the same name. If way 0
    // is unsupported at n = 1, way 1 tries n = 1 too, and a later n = 2 starts with way 1.
    for (int n = 1; n <= most;) {
        const std::string target = nameOf(n);
        int result = -1;
        if (way == 0) {
            result = files.renameNoReplace(path, target);
        } else if (way == 1) {
            // link fails on an existing target, which gives the no-overwrite guarantee that a
            // plain rename lacks.
            result = files.link(path, target);
            if (result == 0 && files.unlink(path) != 0) {
                error = errno;
                files.unlink(target);  // the same file under two names: keep the one it had
                break;
            }
        } else {
            struct stat st;
            // rename would silently replace an existing file, so the name is checked first; lstat
            // counts a dangling link as taken.
            if (files.lstat(target, &st) == 0) {
                ++n;
                continue;
            }
            if (errno != ENOENT) {
                error = errno;
                break;
            }
            result = files.rename(path, target);
        }
        if (result == 0) return target;
        error = errno;
        if (error == EEXIST) {
            ++n;
        } else if (way < 2 && unsupported(error)) {
            ++way;  // the same name again, the next way
        } else {
            break;
        }
    }
    why = error == EEXIST ? "every free name for it is taken already" : std::strerror(error);
    errno = error;
    return "";
}

bool AtomicReplace::syncFolder(const std::string& dir) {
    FileSystem& files = fs();
    // Syncing the folder itself is what makes created and renamed entries last through a power
    // cut; syncing a file's data does not cover its name.
    const int fd = files.open(dir, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    const bool ok = files.fsync(fd) == 0;
    const int error = errno;
    files.close(fd);
    errno = error;
    return ok;
}

bool AtomicReplace::makeFolders(const std::string& dir) {
    FileSystem& files = fs();
    // The search starts at 1 to skip a leading slash. "/a/b" makes "/a" here and "/a/b" below;
    // "/a/b/" is finished by the loop.
    for (size_t end = dir.find('/', 1); end != std::string::npos; end = dir.find('/', end + 1)) {
        if (files.mkdir(dir.substr(0, end), kFolderMode) != 0 && errno != EEXIST) return false;
    }
    if (!dir.empty() && dir.back() != '/' && files.mkdir(dir, kFolderMode) != 0 &&
        errno != EEXIST) {
        return false;
    }
    return true;
}

int AtomicReplace::removeTemporaries(const std::string& dir,
                                     const std::function<bool(std::string_view)>& isTemporary) {
    FileSystem& files = fs();
    std::vector<std::string> names;
    // The names are collected before the first unlink, so the listing is not disturbed by
    // removals. A folder that cannot be listed gives 0, the same as one with no matches.
    if (!files.listFolder(dir, names)) return 0;
    int removed = 0;
    for (const std::string& name : names) {
        if (!isTemporary(name)) continue;
        const std::string path = withSeparator(dir) + name;
        struct stat st;
        if (files.lstat(path, &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (files.unlink(path) == 0) ++removed;
    }
    return removed;
}

// Files are matched by name alone, with no look at their age, so call this only while no write is
// under way in `dir`.
int AtomicReplace::removeStaleTemporaries(const std::string& dir) {
    const int removed = removeTemporaries(dir, isExclusiveFileName);
    if (removed > 0)
        log("storage: removed %d unfinished temporary file(s) in %s", removed, dir.c_str());
    return removed;
}

}  // namespace engine
