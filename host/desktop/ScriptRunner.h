// Runs a parsed script against the game, one frame at a time, so that the same script drives
// a headless run at full speed and a window in real time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Touch.h"
#include "host/desktop/Script.h"

namespace melvane {

/// What a script acts on. Touches are queued and reach the game with the next frame.
class ScriptTarget {
public:
    virtual ~ScriptTarget() = default;
    virtual void touch(engine::TouchPhase phase, engine::Vec2 design) = 0;
    virtual void setAdAvailable(bool available) = 0;
    /// Plays the open video to its end; false (and why) when no video is open.
    virtual bool watchAd(std::string& error) = 0;
    /// Closes the open video early; false (and why) when no video is open.
    virtual bool closeAd(std::string& error) = 0;
    virtual void background() = 0;
    virtual void foreground() = 0;
    virtual bool screenshot(const std::string& file, std::string& error) = 0;
    virtual bool dump(const std::string& file, std::string& error) = 0;
    /// Waits for the unpacking and hands its answer over; false (and why) when there is none.
    virtual bool unpacked(std::string& error) = 0;
    /// Writes the flight recorder's report into the new folder `folder` ("": the data folder's
    /// reports/); false (and why) when it cannot.
    virtual bool report(const std::string& folder, std::string& error) = 0;
    /// The mouse wheel over `design`, by `notches`.
    virtual void wheel(engine::Vec2 design, engine::Vec2 notches) = 0;
    /// The window's new size in pixels.
    virtual void resize(engine::Vec2 pixels) = 0;
    /// The system asks for memory back.
    virtual void lowMemory() {}
    /// The window gains (`in`) or loses the keyboard focus.
    virtual void focus(bool in) { (void)in; }
};

class ScriptStream;

/// Most `touch` commands that reach one frame; the next waits for a frame. A real window never
/// comes near it, and it keeps a flood of touches from piling up without a frame to take them.
inline constexpr std::size_t kMaxTouchesPerFrame = 1000;

enum class ScriptStatus {
    NeedsFrame,  ///< step one frame, then call next() again
    Finished,    ///< every command ran
    Quit,        ///< the script said quit, or its stream ended
    Failed,      ///< a command could not be carried out; see error()
    Waiting      ///< a stream read without waiting has no command yet: time may go on
};

class ScriptRunner {
public:
    /// Runs `commands`, then those read from `stream` (when given) as they arrive: with `wait`
    /// the runner blocks for each one (headless), without it a missing command lets a frame
    /// pass (a window). The end of the stream quits.
    /// `fps`: the rate the frames are stepped at, which turns a script's seconds into frames.
    ScriptRunner(std::vector<ScriptCommand> commands, ScriptTarget& target,
                 ScriptStream* stream = nullptr, bool wait = true, int fps = 60)
        : commands_(std::move(commands)),
          target_(target),
          stream_(stream),
          wait_(wait),
          fps_(fps) {}

    /// Carries out commands until the script needs a frame stepped or ends.
    ScriptStatus next();
    /// "script:LINE: message" of the command that failed.
    const std::string& error() const { return error_; }
    /// Why a command failed: writing a file (exit status 1) or the script asked for something
    /// the game was not in a state to do (exit status 2).
    bool failedOnOutput() const { return outputFailure_; }

private:
    /// Frames the command at `cmd_` steps (0 for one that acts at once).
    uint64_t framesOf(const ScriptCommand& c) const;
    /// The moves of a drag: one a frame over its seconds, at least one.
    uint64_t dragMoves(const ScriptCommand& c) const;
    /// Acts before frame `step` of a command that steps frames.
    void beforeFrame(const ScriptCommand& c, uint64_t step);
    /// Carries out a command that steps no frames; false when it failed.
    bool act(const ScriptCommand& c);

    std::vector<ScriptCommand> commands_;
    ScriptTarget& target_;
    ScriptStream* stream_;
    bool wait_;
    int fps_;
    std::size_t cmd_ = 0;
    uint64_t step_ = 0;
    std::size_t touchesThisFrame_ = 0;
    std::string error_;
    bool outputFailure_ = false;
};

}  // namespace melvane
