// Recording a session as a script that replays it, and setting up such a replay.
//
// A recording folder holds start/ (the saved files as they were when the game started) and
// script.txt: `seed N` first, then everything that reached the game in the order it did, with
// `frames N` for the frames stepped in between: touches in design units (`touch ...`, several
// may reach one frame), ad availability and the videos watched or closed, background and
// foreground, the frame on which the unpacking's answer arrived (`unpacked`), and `quit`.
// Each line is written as it happens, so a session that crashes still leaves its script.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "engine/core/Geometry.h"
#include "engine/core/Touch.h"

namespace melvane {

class Recorder {
public:
    /// Starts a recording into `folder`, which must be missing or empty: copies the saved files
    /// of `dataDir` into folder/start/ and opens folder/script.txt with `seed`. Null and the
    /// reason in `error` when it cannot.
    static std::unique_ptr<Recorder> start(const std::string& folder, const std::string& dataDir,
                                           uint64_t seed, std::string& error);

    /// One frame has been stepped.
    void frame() { ++pendingFrames_; }
    void touch(engine::TouchPhase phase, engine::Vec2 design);
    void adAvailable(bool available);
    void adWatched();
    void adClosed();
    void background();
    void foreground();
    void unpacked();
    /// Ends the script with `quit`; later calls write nothing. False when a line could not be
    /// written (a full disk): the recording is incomplete.
    bool finish();

private:
    explicit Recorder(std::ofstream script) : script_(std::move(script)) {}
    /// Writes the frames stepped since the last line, then `text`.
    void line(const std::string& text);

    std::ofstream script_;
    uint64_t pendingFrames_ = 0;
    bool finished_ = false;
};

/// Copies the saved files (the plain files at the top of `from`; the unpacked cache and any
/// lock are not saved state) into `to`, which is created. False and the reason when it cannot.
bool copySavedFiles(const std::string& from, const std::string& to, std::string& error);

/// True when `folder` does not exist or is an empty folder.
bool isMissingOrEmpty(const std::string& folder);

}  // namespace melvane
