// Recording a session as a script that replays it, and setting up such a replay.
//
// A recording folder holds start/ (the saved files as they were when the game started) and
// script.txt: `seed N` first, `fps N` next when the session ran at another rate than 60 (a
// script without it plays at 60, as every recording did before rates could change), then everything
// that reached the game in the order it did, with `frames N` for the frames stepped in between:
// touches in design units (`touch ...`, several may reach one frame), ad availability and the
// videos watched or closed, background and foreground, the frame on which the unpacking's answer
// arrived (`unpacked`), and `quit`. Each line is written as it happens, so a session that crashes
// still leaves its script.
//
// A recording travels between people, so it is outside input both ways: only the game's own
// saved files go in and out, as regular files no larger than a saved file may be, never through
// a link, and every file is created new (never over something already there).
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Touch.h"

namespace engine {
class FileSystem;
}

namespace melvane {

class Recorder {
public:
    /// Starts a recording into `folder`, which it creates (0700): an existing folder, a link
    /// or anything else already there is refused. Copies the saved files of `dataDir` into
    /// folder/start/ and opens folder/script.txt with `seed` and the frame rate `fps`. Null and
    /// the reason in `error` when it cannot. The data folder is read through `dataFiles`, the
    /// session's seam; the recording (a folder the player names) is written over the plain
    /// POSIX file system.
    static std::unique_ptr<Recorder> start(const std::string& folder, const std::string& dataDir,
                                           engine::FileSystem& dataFiles, uint64_t seed, int fps,
                                           std::string& error);
    /// The flight recorder every session keeps: the same start and script, in memory only,
    /// written out as a report (writeReport) when something goes wrong. A saved file that
    /// cannot be read is left out, as a recording leaves it out.
    static std::unique_ptr<Recorder> inMemory(const std::string& dataDir,
                                              engine::FileSystem& dataFiles, uint64_t seed,
                                              int fps);

    /// One frame has been stepped.
    void frame() {
        pendingFrames_ = pendingFrames_ + 1;
        frames_ = frames_ + 1;
    }
    /// The frames stepped since the start.
    uint64_t frames() const { return frames_; }
    /// The script so far (without the frames stepped since its last line).
    const std::string& script() const { return memory_; }
    /// The saved files as they were at the start: name and bytes.
    const std::vector<std::pair<std::string, std::string>>& startFiles() const {
        return startFiles_;
    }
    /// Every line from now on also goes to `fd` (-1: none), after the script so far, through a
    /// fixed buffer written out when full (flushMirror for the rest): the crash report's script,
    /// kept up to date on file so that a fatal signal's handler has only the last frames to add.
    bool mirrorTo(int fd);
    /// Writes the mirrored lines not yet on file with write(2) alone, from memory made
    /// beforehand: what a fatal signal's handler may call.
    void flushMirror() const;
    /// The frames stepped since the last line.
    uint64_t pendingFrames() const { return pendingFrames_; }
    /// The whole script of a report written now: what came so far, the frames since, a note
    /// of the frame it was written at, and `quit`.
    std::string reportScript(const std::string& note) const;
    void touch(engine::TouchPhase phase, engine::Vec2 design);
    void adAvailable(bool available);
    void adWatched();
    void adClosed();
    void background();
    void foreground();
    void unpacked();
    void wheel(engine::Vec2 design, engine::Vec2 notches);
    void resize(engine::Vec2 pixels);
    void lowMemory();
    void focus(bool in);
    /// Ends the script with `quit`; later calls write nothing. False when a line could not be
    /// written (a full disk): the recording is incomplete.
    bool finish();

private:
    Recorder() = default;
    explicit Recorder(std::ofstream script) : script_(std::move(script)), toFile_(true) {}
    /// Writes the frames stepped since the last line, then `text`.
    void line(const std::string& text);

    std::ofstream script_;
    bool toFile_ = false;
    // What a report writes: the head and every line so far, and the saved files as read.
    std::string memory_;
    std::vector<std::pair<std::string, std::string>> startFiles_;
    // The lines for the mirror not yet written: fixed memory, so that a handler can write them.
    struct MirrorBuffer {
        int fd = -1;
        volatile std::size_t used = 0;
        char bytes[64 * 1024];
    };
    std::unique_ptr<MirrorBuffer> mirror_;
    // Read by a fatal signal's handler: plain words, written by the main thread alone.
    volatile uint64_t pendingFrames_ = 0;
    volatile uint64_t frames_ = 0;
    bool finished_ = false;
};

/// The names of the saved files a recording carries: the saved game, the key-value store and
/// their backups. Nothing else of a data folder is saved state.
const std::vector<std::string>& savedFileNames();

/// Copies a recording's start/ folder into the empty folder `to`. Anything in start/ that is
/// not one of savedFileNames() as a regular file within the saved-file cap is refused: false
/// and the reason in `error`. The recording is read over the plain POSIX file system, the data
/// folder `to` written through `dataFiles`.
bool copyRecordedFiles(const std::string& start, const std::string& to,
                       engine::FileSystem& dataFiles, std::string& error);

/// True when `folder` does not exist or is an empty folder.
bool isMissingOrEmpty(const std::string& folder);

/// Makes `folder` (not its parents) with mode 0700 whatever the umask. False and why when it
/// cannot or something is already there.
bool makePrivateFolder(const std::string& folder, std::string& error);

/// True when `folder` is a real folder (not a link) of this user that no one else may write
/// into, so that files created in it stay what they were made as.
bool isPrivateFolder(const std::string& folder, std::string& error);

/// Writes `bytes` to the new file `folder`/`name` (0600), created exclusively and never
/// through a link. False and why when it cannot (a name already taken included).
bool writeNewFile(const std::string& folder, const std::string& name, const std::string& bytes,
                  std::string& error);

}  // namespace melvane
