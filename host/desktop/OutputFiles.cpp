// Writing the files a player names, and standard output, without trusting what is at the name.
#include "host/desktop/OutputFiles.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "host/desktop/StopSignals.h"

namespace melvane {

namespace {

// A pipe that has any room takes this much without blocking, so a write of it never waits
// out of sight of the stop signals.
constexpr size_t kPipeChunk = 4096;

const char* kindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "a link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a fifo";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Why the thing at a name the game would write is not a plain file of this user ("" when it is).
std::string notOurs(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return std::string("it is ") + kindOf(st.st_mode);
    if (st.st_uid != ::geteuid()) return "it belongs to another user";
    return {};
}

std::string temporaryName(const std::string& leaf) {
    static std::mt19937_64 letters{std::random_device{}()};
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = "." + leaf + ".tmp-";
    for (int i = 0; i < 6; ++i) name += kAlphabet[letters() % (sizeof kAlphabet - 1)];
    return name;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

}  // namespace

bool writeWatchingStop(int fd, std::string_view bytes, const std::string& what,
                       std::string& error) {
    struct stat st {};
    // A regular file never makes a write wait for a reader: no need to look before each piece.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    size_t done = 0;
    while (done < bytes.size()) {
        if (!regular) {
            pollfd watch[2] = {{fd, POLLOUT, 0}, {stopSignalWakeFd(), POLLIN, 0}};
            if (::poll(watch, watch[1].fd >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR) continue;
                error = "cannot write " + what + ": " + std::strerror(errno);
                return false;
            }
            if ((watch[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) == 0) {
                if (stopSignal() == 0) continue;
                error = "cannot write " + what + ": stopped by " + stopSignalName(stopSignal()) +
                        " while waiting for its reader";
                return false;
            }
        }
        const size_t piece =
            regular ? bytes.size() - done : std::min(bytes.size() - done, kPipeChunk);
        const ssize_t n = ::write(fd, bytes.data() + done, piece);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            error = "cannot write " + what + ": " + std::strerror(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool checkOutputName(const std::string& path, std::string& error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return true;  // a new name; the write says what fails
    const std::string why = notOurs(st);
    if (why.empty()) return true;
    error = path + ": " + why + "; name a new file or a plain file of your own";
    return false;
}

bool writeOutputFile(const std::string& path, std::string_view bytes, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path name(path);
    const std::string leaf = name.filename().string();
    if (leaf.empty() || leaf == "." || leaf == "..") {
        error = "cannot write " + path + ": not a file name";
        return false;
    }
    const std::string folder = name.has_parent_path() ? name.parent_path().string() : ".";
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    const bool present = ::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (present) {
        if (const std::string why = notOurs(st); !why.empty()) {
            error = "cannot write " + path + ": " + why + "; nothing was written";
            return false;
        }
    }
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = temporaryName(leaf);
        fd = ::openat(dir.get(), temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    Fd file(fd);
    // A file replaced keeps the mode the player gave it.
    if (present) ::fchmod(file.get(), st.st_mode & 07777);
    bool ok = writeWatchingStop(file.get(), bytes, path, error);
    if (ok && ::close(file.release()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ok = false;
    }
    if (ok && ::renameat(dir.get(), temporary.c_str(), dir.get(), leaf.c_str()) != 0) {
        // A folder at the name, or another user's file kept by a sticky folder.
        error = "cannot write " + path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) ::unlinkat(dir.get(), temporary.c_str(), 0);
    return ok;
}

bool OutputBudget::take(uint64_t bytes, std::string& error) {
    if (files_ + 1 > kMaxReplayFiles) {
        error = "a replay writes at most " + std::to_string(kMaxReplayFiles) + " files";
        return false;
    }
    if (bytes > kMaxReplayBytes - bytes_) {
        error = "a replay writes at most " + std::to_string(kMaxReplayBytes >> 20) +
                " MiB in all its files";
        return false;
    }
    ++files_;
    bytes_ += bytes;
    return true;
}

}  // namespace melvane
