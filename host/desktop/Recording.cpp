// Writing a recording and copying saved files in and out of one.
#include "host/desktop/Recording.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Classes/NativeInterface.h"
#include "engine/core/Log.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/FileUtils.h"
#include "engine/storage/KeyValueStore.h"
#include "host/desktop/FrameRate.h"
#include "host/desktop/Script.h"

namespace melvane {

namespace fs = std::filesystem;

namespace {

// The shortest text that reads back as the same float, so a replayed touch lands exactly
// where the recorded one did.
std::string exact(float value) {
    // The text may use an exponent when that is shorter: 0.5 gives "0.5", but 100000 gives
    // "1e+05", so whatever reads the script must accept both forms. to_chars writes no terminating
    // zero, hence the string is built from the end pointer.
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : "0";
}

// Sole owner of a descriptor, closed when the scope ends; -1 owns nothing. Copying is deleted
// because two owners would close the same number twice, and the second close could hit a file
// opened in between.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Opening a link with O_NOFOLLOW fails with ELOOP, whose usual text speaks of too many links, so
// that one case gets its own words.
std::string errnoText(int err) {
    return err == ELOOP ? "it is a link" : std::strerror(err);
}

// Absent is not an error: both directions of copying go on to the next name. Refused means that
// something is there which we do not take, Failed that a system call went wrong; both come with a
// reason in `why`.
enum class Copy { Copied, Absent, Refused, Failed };

// A single write may take only part of the bytes, so the rest is offered again from where it
// stopped. Empty `bytes` succeed without a write; false may leave a first part already written.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads the regular file `name` of the folder `dir` (never a link, never waiting on a fifo),
// at most the saved-file cap. Refused: not one we take (why says so).
Copy readSavedFile(int dir, const std::string& name, std::string& bytes, std::string& why) {
    // O_NONBLOCK makes opening a fifo return at once, and O_NOCTTY keeps a terminal from becoming
    // ours. Whatever else gets opened this way is sorted out by the fstat below.
    Fd fd(openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd.ok()) {
        if (errno == ENOENT) return Copy::Absent;
        why = errnoText(errno);
        return errno == ELOOP ? Copy::Refused : Copy::Failed;
    }
    struct stat st {};
    // Asked of the open descriptor, not of the name, so the answer is about the very file that is
    // read afterwards even if the name is replaced meanwhile.
    if (fstat(fd.get(), &st) != 0) {
        why = std::strerror(errno);
        return Copy::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        return Copy::Refused;
    }
    const std::size_t cap = engine::kSavedFileSizeCap;
    if (static_cast<uint64_t>(st.st_size) > cap) {
        why = "it is larger than a saved file may be";
        return Copy::Refused;
    }
    // One byte past the cap, whatever size the file claims: it may grow while it is read.
    bytes.assign(cap + 1, '\0');
    std::size_t have = 0;
    // The spare byte tells a full file from one too large. With a cap of 10, a file of 10 bytes
    // ends on a read of 0 and passes; one of 11 fills the buffer, `have` becomes 11 and it is
    // refused.
    while (have < bytes.size()) {
        ssize_t n = read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            return Copy::Failed;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    if (have > cap) {
        why = "it is larger than a saved file may be";
        return Copy::Refused;
    }
    // Cuts off the zero padding that was not read over; an empty file gives an empty string and
    // still counts as copied.
    bytes.resize(have);
    return Copy::Copied;
}

// `err` is set only on failure. A name already taken fails in the open itself, so the existing
// file is neither written to nor removed.
bool writeNewFileAt(int dir, const std::string& name, const std::string& bytes, int& err) {
    Fd fd(openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.ok() || !writeAll(fd.get(), bytes)) {
        // Kept before unlinkat, which may change errno.
        err = errno;
        if (fd.ok()) unlinkat(dir, name.c_str(), 0);  // no partial file left behind
        return false;
    }
    return true;
}

// The saved file `name` of the data folder `dir` through the session's seam, as readSavedFile
// reads one of a recording: never a link, never waiting on a fifo, at most the saved-file cap.
Copy readDataFile(engine::FileSystem& files, const std::string& dir, const std::string& name,
                  std::string& bytes, std::string& why) {
    const int fd =
        files.open((fs::path(dir) / name).string(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) return Copy::Absent;
        why = errnoText(err);
        return err == ELOOP ? Copy::Refused : Copy::Failed;
    }
    // Closes on each return path below, and through the seam that opened the descriptor; Fd would
    // call the plain close instead.
    struct Closer {
        engine::FileSystem& files;
        int fd;
        ~Closer() { files.close(fd); }
    } closer{files, fd};
    struct stat st {};
    if (files.fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        return Copy::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        return Copy::Refused;
    }
    if (static_cast<uint64_t>(st.st_size) > engine::kSavedFileSizeCap) {
        why = "it is larger than a saved file may be";
        return Copy::Refused;
    }
    bytes.clear();
    switch (engine::readToEnd(files, fd, bytes, engine::kSavedFileSizeCap)) {
        case engine::ReadEnd::Done:
            return Copy::Copied;
        case engine::ReadEnd::OverCap:
            why = "it is larger than a saved file may be";
            return Copy::Refused;
        case engine::ReadEnd::Failed:
            break;
    }
    // The reason is fetched before the return, since the Closer runs after it and its close may
    // change errno.
    why = std::strerror(errno);
    return Copy::Failed;
}

// The new file `path` of a data folder (0600) through the session's seam, created exclusively
// and never through a link; nothing is left of it when it cannot be written whole.
bool writeNewDataFile(engine::FileSystem& files, const std::string& path, const std::string& bytes,
                      int& err) {
    const int fd = files.open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) {
        err = errno;
        return false;
    }
    const bool ok = engine::writeAll(files, fd, bytes);
    // Taken before close and unlink can change errno. The value means something only when `ok` is
    // false, and the caller looks at it only then.
    err = errno;
    files.close(fd);
    if (!ok) files.unlink(path);
    return ok;
}

// O_DIRECTORY makes the open fail for anything but a folder. O_NOFOLLOW guards the last part of
// the path only: links among the parent folders are still followed.
int openFolder(const std::string& path, bool followLink) {
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

}  // namespace

const std::vector<std::string>& savedFileNames() {
    // Built on the first call and kept for the whole run, so the reference stays valid. The order
    // here is also the order in which files are copied.
    static const std::vector<std::string> names = {
        NativeInterface::kSavedGameFile, std::string(NativeInterface::kSavedGameFile) + ".bak",
        engine::KeyValueStore::kFileName, std::string(engine::KeyValueStore::kFileName) + ".bak"};
    return names;
}

bool isMissingOrEmpty(const std::string& folder) {
    std::error_code ec;
    // The link itself is looked at, not its target: a link to an empty folder, or to nothing,
    // gives false.
    const fs::file_status st = fs::symlink_status(folder, ec);
    // Tested before `ec`, because a missing path may come with an error code set as well.
    if (st.type() == fs::file_type::not_found) return true;
    return !ec && fs::is_directory(st) && fs::is_empty(folder, ec) && !ec;
}

bool makePrivateFolder(const std::string& folder, std::string& error) {
    // mkdir is itself the test for something already there. A separate check beforehand could be
    // out of date by the time the folder is made.
    if (mkdir(folder.c_str(), 0700) != 0) {
        const int err = errno;
        struct stat st {};
        // The lstat only chooses the wording; the folder is refused in any case. Should lstat fail
        // too, the general message with mkdir's own error is used.
        if (err == EEXIST && lstat(folder.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                error = folder + " is a link; name a new folder";
            } else if (st.st_uid != geteuid()) {
                error = folder + " belongs to another user; name a new folder";
            } else {
                error = folder + " already exists; name a new folder";
            }
        } else {
            error = "cannot make " + folder + ": " + std::strerror(err);
        }
        return false;
    }
    // mkdir's mode went through the umask; the folder is ours now, so this cannot be raced.
    Fd fd(openFolder(folder, false));
    // A umask of 0277, for example, would have left the folder at 0500; fchmod brings it back to
    // 0700. It works on the opened folder rather than on the name.
    if (!fd.ok() || fchmod(fd.get(), 0700) != 0) {
        error = "cannot make " + folder + " private: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool isPrivateFolder(const std::string& folder, std::string& error) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) {
        error = "cannot use " + folder + ": " + std::strerror(errno);
        return false;
    }
    // The checks go from the kind of thing to its owner to its mode, so the message names the most
    // basic obstacle. Only write permission for others counts: 0755 passes, 0775 is refused.
    // `error` is untouched on success.
    if (S_ISLNK(st.st_mode)) {
        error = folder + " is a link";
    } else if (!S_ISDIR(st.st_mode)) {
        error = folder + " is not a folder";
    } else if (st.st_uid != geteuid()) {
        error = folder + " belongs to another user; name a folder of your own";
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = folder + " may be written by other users; run chmod go-w " + folder +
                " or name another folder";
    } else {
        return true;
    }
    return false;
}

bool writeNewFile(const std::string& folder, const std::string& name, const std::string& bytes,
                  std::string& error) {
    const std::string path = (fs::path(folder) / name).string();
    if (!isPlainFileName(name)) {
        error = "cannot write " + path + ": not a plain file name";
        return false;
    }
    // The file is created relative to this open folder; `path` serves the messages alone.
    Fd dir(openFolder(folder, false));
    int err = 0;
    if (!dir.ok() || !writeNewFileAt(dir.get(), name, bytes, err)) {
        error = "cannot write " + path + ": " + std::strerror(dir.ok() ? err : errno);
        return false;
    }
    return true;
}

bool copyRecordedFiles(const std::string& start, const std::string& to,
                       engine::FileSystem& dataFiles, std::string& error) {
    // Both the listing and the reading below go through this one descriptor, so they see the same
    // folder even if its name is changed in between.
    Fd from(openFolder(start, false));
    if (!from.ok()) {
        error = "cannot read " + start + ": " + errnoText(errno);
        return false;
    }
    // Everything in start/ must be ours: a recording that carries anything else was not made
    // by the game.
    {
        // fdopendir takes over the descriptor it is given and closedir closes it, while `from` is
        // still needed to read the files. If fdopendir fails, the duplicate remains ours and is
        // closed by hand.
        const int listed = dup(from.get());
        DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
        if (!dir) {
            error = "cannot read " + start + ": " + std::strerror(errno);
            if (listed >= 0) close(listed);
            return false;
        }
        bool foreign = false;
        std::string name;
        while (dirent* entry = readdir(dir)) {
            name = entry->d_name;
            if (name == "." || name == "..") continue;
            const auto& ours = savedFileNames();
            if (std::find(ours.begin(), ours.end(), name) == ours.end()) {
                // Only noted here, so that the stream is closed before returning; `name` keeps the
                // culprit for the message.
                foreign = true;
                break;
            }
        }
        closedir(dir);  // closes the duplicate too
        if (foreign) {
            error = (fs::path(start) / name).string() + " is not a saved file of the game";
            return false;
        }
    }
    struct stat st {};
    const bool folder = dataFiles.stat(to, &st) == 0;
    if (!folder || !S_ISDIR(st.st_mode)) {
        error = "cannot use " + to + ": " + std::strerror(folder ? ENOTDIR : errno);
        return false;
    }
    // All or nothing: a refused file takes back the ones copied before it.
    std::vector<std::string> copied;
    // Returns false so that a failing step can set `error` and end with `return takeBack()`.
    auto takeBack = [&] {
        for (const std::string& name : copied) dataFiles.unlink((fs::path(to) / name).string());
        return false;
    };
    for (const std::string& name : savedFileNames()) {
        std::string bytes, why;
        switch (readSavedFile(from.get(), name, bytes, why)) {
            case Copy::Absent:
                // This continues the loop over the names, whereas the `break` under Copied leaves
                // only the switch and goes on to the write.
                continue;
            case Copy::Refused:
            case Copy::Failed:
                error = (fs::path(start) / name).string() + ": " + why;
                return takeBack();
            case Copy::Copied:
                break;
        }
        int err = 0;
        if (!writeNewDataFile(dataFiles, (fs::path(to) / name).string(), bytes, err)) {
            error = "cannot copy " + name + " into " + to + ": " + std::strerror(err);
            return takeBack();
        }
        // Listed only after a successful write. A name that already stood in `to` makes the
        // exclusive create fail, and takeBack must not delete that file.
        copied.push_back(name);
    }
    return true;
}

std::unique_ptr<Recorder> Recorder::start(const std::string& folder, const std::string& dataDir,
                                          engine::FileSystem& dataFiles, uint64_t seed, int fps,
                                          std::string& error) {
    std::string why;
    if (!makePrivateFolder(folder, why)) {
        error = "cannot record: " + why;
        return nullptr;
    }
    const std::string start = (fs::path(folder) / "start").string();
    if (!makePrivateFolder(start, why)) {
        error = "cannot record: " + why;
        return nullptr;
    }
    Fd into(openFolder(start, false));
    std::vector<std::pair<std::string, std::string>> startBytes;
    // A data folder that does not exist yet is a first start: nothing saved to copy.
    for (const std::string& name : savedFileNames()) {
        if (!into.ok()) break;
        std::string bytes;
        switch (readDataFile(dataFiles, dataDir, name, bytes, why)) {
            case Copy::Absent:
                continue;
            case Copy::Refused:
            case Copy::Failed:
                // The bug report goes out without it rather than with what a link points at.
                engine::log("recording: %s left out of %s: %s", name.c_str(), start.c_str(),
                            why.c_str());
                continue;
            case Copy::Copied:
                break;
        }
        int err = 0;
        // Unlike a saved file that cannot be read, one that cannot be written into the recording
        // ends the start.
        if (!writeNewFileAt(into.get(), name, bytes, err)) {
            error = "cannot copy " + name + " into " + start + ": " + std::strerror(err);
            return nullptr;
        }
        // The bytes are read once and serve both the folder and startFiles_, so the two hold the
        // same state.
        startBytes.emplace_back(name, std::move(bytes));
    }
    if (!into.ok()) {
        error = "cannot record into " + start + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string head = "seed " + std::to_string(seed) + "\n";
    if (fps != kDefaultFramesPerSecond) head += "fps " + std::to_string(fps) + "\n";
    // The file is created here because the exclusive, no-link create is not something the stream
    // below is asked to do. The stream then appends, which keeps the head in place.
    if (!writeNewFile(folder, "script.txt", head, error)) {
        return nullptr;
    }
    // The folder is ours and private: the file just made is the one opened here.
    std::ofstream script((fs::path(folder) / "script.txt").string(),
                         std::ios::binary | std::ios::app);
    if (!script) {
        error = "cannot write " + (fs::path(folder) / "script.txt").string();
        return nullptr;
    }
    std::unique_ptr<Recorder> recorder(new Recorder(std::move(script)));
    // Set directly rather than through line(), since the head is already in the file and would
    // otherwise be written twice.
    recorder->memory_ = head;
    recorder->startFiles_ = std::move(startBytes);
    return recorder;
}

std::unique_ptr<Recorder> Recorder::inMemory(const std::string& dataDir,
                                             engine::FileSystem& dataFiles, uint64_t seed,
                                             int fps) {
    // This constructor leaves toFile_ false, so line() keeps to memory and the mirror.
    std::unique_ptr<Recorder> recorder(new Recorder());
    for (const std::string& name : savedFileNames()) {
        std::string bytes, why;
        switch (readDataFile(dataFiles, dataDir, name, bytes, why)) {
            case Copy::Copied:
                recorder->startFiles_.emplace_back(name, std::move(bytes));
                break;
            case Copy::Absent:
                break;
            case Copy::Refused:
            case Copy::Failed:
                engine::log("flight recorder: %s left out of its reports: %s", name.c_str(),
                            why.c_str());
                break;
        }
    }
    recorder->memory_ = "seed " + std::to_string(seed) + "\n";
    if (fps != kDefaultFramesPerSecond) recorder->memory_ += "fps " + std::to_string(fps) + "\n";
    return recorder;
}

namespace {

// Zero frames add no line, so two events within one frame follow each other directly. A count
// above the limit becomes several lines: with a limit of 1000, 2500 frames would give 1000, 1000
// and 500.
void appendFrames(std::string& out, uint64_t frames) {
    // One command steps at most kMaxScriptFrames.
    while (frames > 0) {
        const uint64_t n = std::min<uint64_t>(frames, kMaxScriptFrames);
        out += "frames " + std::to_string(n) + "\n";
        frames -= n;
    }
}

}  // namespace

bool Recorder::mirrorTo(int fd) {
    // Lines still waiting in an earlier buffer are dropped with it, but memory_ holds them too and
    // is written whole to the new descriptor. The buffer is made only after that write succeeds,
    // so a failure leaves no mirror. The descriptor is not closed here.
    mirror_.reset();
    if (fd < 0) return true;
    if (!writeAll(fd, memory_)) return false;
    mirror_ = std::make_unique<MirrorBuffer>();
    mirror_->fd = fd;
    return true;
}

void Recorder::flushMirror() const {
    // `used` is left as it is, since this method changes nothing in the recorder; line() sets it
    // back to zero after flushing. A write error ends the attempt silently.
    if (!mirror_) return;
    const char* from = mirror_->bytes;
    std::size_t left = mirror_->used;
    while (left > 0) {
        const ssize_t n = write(mirror_->fd, from, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        from += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string Recorder::reportScript(const std::string& note) const {
    std::string text = memory_;
    // Works on a copy and leaves pendingFrames_ alone, so the session can go on afterwards. With
    // "seed 7" so far, 12 frames pending and the note "x", the lines are: seed 7, frames 12, # x,
    // quit.
    appendFrames(text, pendingFrames_);
    if (!note.empty()) text += "# " + note + "\n";
    text += "quit\n";
    return text;
}

void Recorder::line(const std::string& text) {
    if (finished_) return;
    // Marks where the new text begins, so the frames and the event after them reach the mirror and
    // the file as one piece. The frames must come first: they were stepped before this event.
    const std::size_t from = memory_.size();
    appendFrames(memory_, pendingFrames_);
    pendingFrames_ = 0;
    memory_ += text;
    memory_ += '\n';
    if (mirror_) {
        const std::size_t size = memory_.size() - from;
        // With 65500 of the 65536 bytes used, a piece of 50 does not fit: the buffer is written
        // out and the piece starts again at 0.
        if (mirror_->used + size > sizeof mirror_->bytes) {
            flushMirror();
            mirror_->used = 0;
        }
        // A piece larger than the whole buffer has also met the condition above, so older lines
        // are already written and the order holds when it goes out directly.
        if (size > sizeof mirror_->bytes) {
            writeAll(mirror_->fd, memory_.substr(from));
        } else {
            std::memcpy(mirror_->bytes + mirror_->used, memory_.data() + from, size);
            // Raised after the copy, because flushMirror goes by this count.
            mirror_->used = mirror_->used + size;
        }
    }
    if (!toFile_) return;
    script_.write(memory_.data() + from, static_cast<std::streamsize>(memory_.size() - from));
    // Flushed for each line so that the text leaves the process's own buffer before the game goes
    // on. A failed write stays marked in the stream until finish() looks.
    script_.flush();
}

void Recorder::touch(engine::TouchPhase phase, engine::Vec2 design) {
    // The phase is used as an index, so the order of kTouchPhaseNames must match that of the enum.
    line("touch " + std::string(kTouchPhaseNames[static_cast<int>(phase)]) + " " + exact(design.x) +
         " " + exact(design.y));
}

void Recorder::adAvailable(bool available) {
    line(available ? "ad available yes" : "ad available no");
}

void Recorder::adWatched() {
    line("ad watch");
}

void Recorder::adClosed() {
    line("ad close");
}

void Recorder::background() {
    line("background");
}

void Recorder::foreground() {
    line("foreground");
}

void Recorder::wheel(engine::Vec2 design, engine::Vec2 notches) {
    // Position first, then the notches, each as x and y.
    line("wheel " + exact(design.x) + " " + exact(design.y) + " " + exact(notches.x) + " " +
         exact(notches.y));
}

void Recorder::resize(engine::Vec2 pixels) {
    line("resize " + exact(pixels.x) + " " + exact(pixels.y));
}

void Recorder::lowMemory() {
    line("lowmemory");
}

void Recorder::focus(bool in) {
    line(in ? "focus in" : "focus out");
}

void Recorder::unpacked() {
    line("unpacked");
}

bool Recorder::finish() {
    if (finished_) return static_cast<bool>(script_);
    // Must come before finished_ is set, since line() does nothing after that. It also writes any
    // frames still pending ahead of `quit`.
    line("quit");
    finished_ = true;
    script_.close();
    return !script_.fail();
}

}  // namespace melvane
