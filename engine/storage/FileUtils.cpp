#include "engine/storage/FileUtils.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "engine/core/Log.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/PathSet.h"

namespace engine {
namespace {

std::atomic<uint64_t> gWriteCalls{0};
std::atomic<uint64_t> gBytesWritten{0};

std::string withSeparator(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir.push_back('/');
    return dir;
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return fileSystem().stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Creates `dir` and the folders above it that are missing; false (errno set) when one of them
// cannot be made.
bool makeFolders(const std::string& dir) {
    FileSystem& fs = fileSystem();
    for (size_t end = dir.find('/', 1); end != std::string::npos; end = dir.find('/', end + 1)) {
        if (fs.mkdir(dir.substr(0, end), 0755) != 0 && errno != EEXIST) return false;
    }
    if (!dir.empty() && dir.back() != '/' && fs.mkdir(dir, 0755) != 0 && errno != EEXIST) {
        return false;
    }
    return true;
}

bool isFolder(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void createFolder(const std::string& dir) {
    if (!makeFolders(dir)) {
        log("storage: cannot create folder %s: %s", dir.c_str(), std::strerror(errno));
    }
}

enum class ReadEnd { Done, Failed, OverCap };

// Appends the rest of `fd` to `bytes` while it stays within `cap` bytes in all. Failed leaves
// errno set; OverCap stops before the chunk that would pass the cap.
ReadEnd readToEnd(FileSystem& fs, int fd, std::string& bytes, size_t cap) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = fs.read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadEnd::Failed;
        }
        if (n == 0) return ReadEnd::Done;
        if (static_cast<size_t>(n) > cap - bytes.size()) return ReadEnd::OverCap;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

// The files whose last save failed. A full or read-only disk fails the same save every frame
// (the store keeps its changes pending and tries again); the log says so once, when the file
// starts failing, and once more when it saves again.
PathSet& failingFiles() {
    static PathSet files;
    return files;
}

constexpr std::string_view kTempMarker = ".tmp-";
constexpr size_t kTempLetters = 6;
constexpr std::string_view kTempAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

uint64_t randomSeed() {
    uint64_t seed = 0;
    if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof seed)) {
        seed = static_cast<uint64_t>(::getpid()) << 32;
    }
    return seed;
}

// Six letters of the alphabet. Only a name: it needs no quality beyond being hard to guess in
// advance, and an exclusive create catches every collision anyway. The system's randomness is
// asked once per process, not once per save; each name then mixes the next step of a counter
// from that seed (splitmix64).
std::string randomLetters() {
    constexpr uint64_t kStep = 0x9e3779b97f4a7c15;
    static std::atomic<uint64_t> state{randomSeed()};
    uint64_t bits = state.fetch_add(kStep, std::memory_order_relaxed) + kStep;
    bits = (bits ^ (bits >> 30)) * 0xbf58476d1ce4e5b9;
    bits = (bits ^ (bits >> 27)) * 0x94d049bb133111eb;
    bits ^= bits >> 31;
    std::string letters;
    for (size_t i = 0; i < kTempLetters; ++i) {
        letters.push_back(kTempAlphabet[bits % kTempAlphabet.size()]);
        bits /= kTempAlphabet.size();
    }
    return letters;
}

std::atomic<bool> gCanExchange{true};

// The paths putInPlace has swapped a file into: after that, what it swaps out of them is the
// file it put there. Only the first swap at a path needs to look at what it took out.
PathSet& swappedPaths() {
    static auto* paths = new PathSet;  // the checkpoint worker may use it at exit
    return *paths;
}

}  // namespace

PutInPlace putInPlace(const std::string& tmp, const std::string& path) {
    FileSystem& fs = fileSystem();
    if (gCanExchange.load(std::memory_order_relaxed)) {
        if (fs.exchange(tmp, path) == 0) {
            struct stat st;
            if (!swappedPaths().add(path) || fs.lstat(tmp, &st) != 0 || !S_ISDIR(st.st_mode))
                return PutInPlace::Swapped;
            fs.exchange(tmp, path);  // a folder had the name: put it back
            swappedPaths().remove(path);
            errno = EISDIR;
            return PutInPlace::Failed;
        }
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            gCanExchange.store(false, std::memory_order_relaxed);
        } else if (errno != ENOENT) {  // ENOENT: nothing at `path` yet
            return PutInPlace::Failed;
        }
    }
    return fs.rename(tmp, path) == 0 ? PutInPlace::Renamed : PutInPlace::Failed;
}

PutInPlace writeInPlace(const ExclusiveFile& tmp, std::string_view bytes, const std::string& path,
                        bool sync, const char*& step) {
    FileSystem& fs = fileSystem();
    step = "write";
    bool ok = writeAll(fs, tmp.fd, bytes);
    if (ok && sync) {
        step = "fsync";
        ok = fs.syncData(tmp.fd) == 0;
    }
    int error = errno;
    if (fs.close(tmp.fd) != 0 && ok) {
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
        fs.unlink(tmp.path);
        errno = error;
    }
    return put;
}

std::string temporaryName(const std::string& dir, const std::string& stem) {
    return withSeparator(dir) + stem + std::string(kTempMarker) + randomLetters();
}

ExclusiveFile createExclusiveFile(const std::string& dir, const std::string& stem, unsigned mode) {
    ExclusiveFile file;
    for (int attempt = 0; attempt < 100; ++attempt) {
        file.path = temporaryName(dir, stem);
        // O_EXCL refuses any existing name, a link included; O_NOFOLLOW says so twice.
        file.fd = fileSystem().open(file.path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                                    static_cast<mode_t>(mode));
        if (file.fd >= 0 || errno != EEXIST) break;
    }
    if (file.fd < 0) file.path.clear();
    return file;
}

bool isExclusiveFileName(std::string_view name) {
    if (name.size() <= kTempMarker.size() + kTempLetters) return false;
    const size_t marker = name.size() - kTempLetters - kTempMarker.size();
    if (name.substr(marker, kTempMarker.size()) != kTempMarker) return false;
    for (char c : name.substr(name.size() - kTempLetters)) {
        if (kTempAlphabet.find(c) == std::string_view::npos) return false;
    }
    return true;
}

int removeStaleTemporaries(const std::string& dir) {
    FileSystem& fs = fileSystem();
    std::vector<std::string> names;
    if (!fs.listFolder(dir, names)) return 0;
    int removed = 0;
    for (const std::string& name : names) {
        if (!isExclusiveFileName(name)) continue;
        const std::string path = withSeparator(dir) + name;
        struct stat st;
        if (fs.lstat(path, &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (fs.unlink(path) == 0) ++removed;
    }
    if (removed > 0)
        log("storage: removed %d unfinished temporary file(s) in %s", removed, dir.c_str());
    return removed;
}

std::string defaultWritablePath() {
    auto absolute = [](const char* dir) { return dir != nullptr && dir[0] == '/'; };
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (absolute(xdg)) return withSeparator(xdg) + "melvane/";
    const char* home = std::getenv("HOME");
    if (absolute(home)) return withSeparator(home) + ".local/share/melvane/";
    // A service or a stripped environment: the account may still have a home of its own. Only
    // one that exists counts: service accounts name "/" or "/nonexistent".
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        absolute(found->pw_dir) && std::string_view(found->pw_dir) != "/" &&
        isFolder(found->pw_dir)) {
        return withSeparator(found->pw_dir) + ".local/share/melvane/";
    }
    return "";
}

SavedFileRead readSavedFile(const std::string& path) {
    using Status = SavedFileRead::Status;
    SavedFileRead result;
    auto fail = [&result](Status status, std::string why) {
        result.status = status;
        result.why = std::move(why);
        result.bytes.clear();
        return result;
    };
    if (path.empty() || path.front() != '/')
        return fail(Status::CannotOpen, "not an absolute path");
    FileSystem& fs = fileSystem();
    struct stat st;
    if (fs.lstat(path, &st) != 0) {
        if (errno == ENOENT) return result;
        return fail(Status::CannotOpen, std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode)) return fail(Status::CannotOpen, "a link, not a file");
    if (S_ISDIR(st.st_mode)) return fail(Status::CannotOpen, "a folder, not a file");
    if (!S_ISREG(st.st_mode)) return fail(Status::CannotOpen, "not a regular file");
    // O_NONBLOCK: what was a file at lstat may be a fifo by now, and opening one would wait.
    int fd = fs.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return fail(Status::CannotOpen, std::strerror(errno));
    if (fs.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fs.close(fd);
        return fail(Status::CannotOpen, "not a regular file");
    }
    if (static_cast<uint64_t>(st.st_size) > kSavedFileSizeCap) {
        fs.close(fd);
        return fail(Status::TooLarge, std::to_string(st.st_size) + " bytes");
    }
    result.bytes.reserve(static_cast<size_t>(st.st_size));
    // A file that grows while it is read is held to the cap all the same.
    const ReadEnd end = readToEnd(fs, fd, result.bytes, kSavedFileSizeCap);
    const int err = errno;
    fs.close(fd);
    if (end == ReadEnd::Failed) return fail(Status::CannotOpen, std::strerror(err));
    if (end == ReadEnd::OverCap) {
        return fail(Status::TooLarge, "more than " + std::to_string(kSavedFileSizeCap) + " bytes");
    }
    result.status = Status::Read;
    return result;
}

StorageStats storageStats() {
    return {gWriteCalls.load(std::memory_order_relaxed),
            gBytesWritten.load(std::memory_order_relaxed)};
}

void resetStorageStats() {
    gWriteCalls.store(0, std::memory_order_relaxed);
    gBytesWritten.store(0, std::memory_order_relaxed);
}

FileUtils& FileUtils::instance() {
    static FileUtils utils;
    return utils;
}

FileUtils::FileUtils() : writablePath_(defaultWritablePath()) {}

const std::string& FileUtils::writablePath() const {
    return writablePath_;
}

void FileUtils::setWritablePath(std::string dir) {
    writablePath_ = withSeparator(std::move(dir));
    createFolder(writablePath_);
    ++writablePathGeneration_;
}

void FileUtils::forgetFound() {
    std::lock_guard lock(foundMutex_);
    found_.clear();
}

void FileUtils::setSearchPaths(std::vector<std::string> paths) {
    forgetFound();
    searchPaths_.clear();
    for (auto& p : paths) searchPaths_.push_back(withSeparator(std::move(p)));
}

void FileUtils::addSearchPath(std::string path, bool front) {
    forgetFound();
    path = withSeparator(std::move(path));
    if (front) {
        searchPaths_.insert(searchPaths_.begin(), std::move(path));
    } else {
        searchPaths_.push_back(std::move(path));
    }
}

std::string FileUtils::fullPathForFilename(const std::string& name) const {
    if (name.empty()) return "";
    if (name.front() == '/') return isRegularFile(name) ? name : "";
    if (searchPaths_.empty() && packageRoot_.empty()) return isRegularFile(name) ? name : "";
    {
        std::lock_guard lock(foundMutex_);
        auto it = found_.find(name);
        if (it != found_.end()) return it->second;
    }
    std::string path;
    for (const auto& dir : searchPaths_) {
        std::string candidate = dir + name;
        if (isRegularFile(candidate)) {
            path = std::move(candidate);
            break;
        }
    }
    if (path.empty() && !packageRoot_.empty()) {
        std::string candidate = packageRoot_ + name;
        if (isRegularFile(candidate)) path = std::move(candidate);
    }
    if (!path.empty()) {
        std::lock_guard lock(foundMutex_);
        found_.emplace(name, path);
    }
    return path;
}

void FileUtils::setPackageRoot(std::string dir) {
    forgetFound();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    packageRoot_ = std::move(dir);
}

bool FileUtils::isFileExist(const std::string& path) const {
    return !fullPathForFilename(path).empty();
}

std::optional<std::string> FileUtils::readFile(const std::string& pathOrName) const {
    std::string path = fullPathForFilename(pathOrName);
    if (path.empty()) return std::nullopt;
    FileSystem& fs = fileSystem();
    int fd = fs.open(path, O_RDONLY);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    struct stat st;
    if (fs.fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    const ReadEnd end = readToEnd(fs, fd, bytes, bytes.max_size());
    fs.close(fd);
    if (end != ReadEnd::Done) return std::nullopt;
    return bytes;
}

bool FileUtils::writeFileAtomic(const std::string& path, std::string_view bytes, bool backup) {
    gWriteCalls.fetch_add(1, std::memory_order_relaxed);
    const auto slash = path.rfind('/');
    if (path.empty() || path.front() != '/' || slash + 1 == path.size()) {
        if (failingFiles().add(path)) {
            log("storage: will not save '%s': not an absolute file path", path.c_str());
        }
        return false;
    }
    const std::string dir = path.substr(0, slash + 1);
    const std::string stem = path.substr(slash + 1);

    const char* step = "create";
    ExclusiveFile tmp;
    PutInPlace put = PutInPlace::Failed;
    auto attempt = [&] {
        step = "create";
        tmp = createExclusiveFile(dir, stem);
        if (tmp.fd < 0 && errno == ENOENT) {
            // The default writable path is only created when the first file goes into it.
            makeFolders(dir);
            tmp = createExclusiveFile(dir, stem);
        }
        if (tmp.fd < 0) return false;
        put = writeInPlace(tmp, bytes, path, false, step);
        return put != PutInPlace::Failed;
    };
    bool ok = attempt();
    // The replaced files the worker has not removed yet hold room of their own: on a full
    // disk they go first, and the save is tried once more.
    if (!ok && (errno == ENOSPC || errno == EDQUOT)) {
        const int full = errno;
        if (checkpoints_.reclaim() > 0) {
            ok = attempt();
        } else {
            errno = full;
        }
    }
    if (!ok) {
        const int err = errno;
        if (failingFiles().add(path)) {
            log("storage: cannot save %s (%s: %s); the old file is kept", path.c_str(), step,
                std::strerror(err));
        }
        return false;
    }
    if (failingFiles().remove(path)) log("storage: %s is saved again", path.c_str());
    // The new content is in place; reaching the medium is the next checkpoint's work.
    checkpoints_.changed(path, backup ? std::optional<std::string>(bytes) : std::nullopt);
    if (put == PutInPlace::Swapped) checkpoints_.discard(std::move(tmp.path));
    gBytesWritten.fetch_add(bytes.size(), std::memory_order_relaxed);
    return true;
}

}  // namespace engine
