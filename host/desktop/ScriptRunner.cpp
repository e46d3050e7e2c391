// Carrying out script commands.
#include "host/desktop/ScriptRunner.h"

#include <signal.h>

#include <algorithm>
#include <string>

#include "host/desktop/ScriptStream.h"

namespace melvane {

using engine::TouchPhase;

// Plays a list of script commands as touches, host actions and frames. next() is a loop that can
// be left and resumed: cmd_ and step_ keep the place, so the caller steps a frame on NeedsFrame
// and calls again. A command with a frame count from framesOf() goes through beforeFrame() once a
// frame; one with a count of zero goes to act() once. A used-up list is refilled from the stream,
// one command at a time.
uint64_t ScriptRunner::dragMoves(const ScriptCommand& c) const {
    // A drag too short for a whole frame still gets one move; beforeFrame() also divides by this
    // count, so it must not be zero.
    return std::max<uint64_t>(1, framesForSeconds(c.seconds, fps_));
}

uint64_t ScriptRunner::framesOf(const ScriptCommand& c) const {
    switch (c.op) {
        case ScriptOp::Wait:
            return framesForSeconds(c.seconds, fps_);
        case ScriptOp::Frames:
            return c.frames;
        case ScriptOp::Tap:
            return 2;  // down, a frame, up, a frame
        case ScriptOp::Down:
        case ScriptOp::Move:
        case ScriptOp::Up:
        case ScriptOp::Cancel:
            return 1;
        case ScriptOp::Drag:
            // With 3 moves this is 5: step 0 is the down, steps 1 to 3 the moves, step 4 the up.
            // beforeFrame() relies on the same layout.
            return dragMoves(c) + 2;  // down, the moves, up: a frame after each
        default:
            return 0;
    }
}

void ScriptRunner::beforeFrame(const ScriptCommand& c, uint64_t step) {
    switch (c.op) {
        case ScriptOp::Tap:
            target_.touch(step == 0 ? TouchPhase::Began : TouchPhase::Ended, c.from);
            break;
        case ScriptOp::Down:
            target_.touch(TouchPhase::Began, c.from);
            break;
        case ScriptOp::Move:
            target_.touch(TouchPhase::Moved, c.from);
            break;
        case ScriptOp::Up:
            target_.touch(TouchPhase::Ended, c.from);
            break;
        case ScriptOp::Cancel:
            target_.touch(TouchPhase::Cancelled, c.from);
            break;
        case ScriptOp::Drag: {
            uint64_t moves = dragMoves(c);
            if (step == 0) {
                target_.touch(TouchPhase::Began, c.from);
            } else if (step <= moves) {
                // With 4 moves, steps 1 to 4 give 0.25, 0.5, 0.75 and 1, so the last move already
                // lies on c.to and the touch ends where it stopped.
                float t =
                    static_cast<float>(static_cast<double>(step) / static_cast<double>(moves));
                target_.touch(TouchPhase::Moved, c.from + (c.to - c.from) * t);
            } else {
                target_.touch(TouchPhase::Ended, c.to);
            }
            break;
        }
        default:
            break;  // wait and frames only let time pass
    }
}

bool ScriptRunner::act(const ScriptCommand& c) {
    std::string why;
    bool ok = true;
    switch (c.op) {
        case ScriptOp::AdAvailable:
            target_.setAdAvailable(c.available);
            break;
        case ScriptOp::AdWatch:
            ok = target_.watchAd(why);
            break;
        case ScriptOp::AdClose:
            ok = target_.closeAd(why);
            break;
        case ScriptOp::Background:
            target_.background();
            break;
        case ScriptOp::Foreground:
            target_.foreground();
            break;
        case ScriptOp::Screenshot:
            ok = target_.screenshot(c.file, why);
            // Set only by the commands that write output, so that failedOnOutput() can tell the
            // two exit statuses apart.
            outputFailure_ = !ok;
            break;
        case ScriptOp::Dump:
            ok = target_.dump(c.file, why);
            outputFailure_ = !ok;
            break;
        case ScriptOp::Touch:
            target_.touch(static_cast<TouchPhase>(c.phase), c.from);
            break;
        case ScriptOp::Unpacked:
            ok = target_.unpacked(why);
            break;
        case ScriptOp::Wheel:
            target_.wheel(c.from, c.to);
            break;
        case ScriptOp::Resize:
            target_.resize(c.to);
            break;
        case ScriptOp::LowMemory:
            target_.lowMemory();
            break;
        case ScriptOp::Focus:
            target_.focus(c.available);
            break;
        case ScriptOp::Crash:
            raise(c.signal);  // only a test build's script holds it
            break;
        case ScriptOp::Report:
            ok = target_.report(c.file, why);
            outputFailure_ = !ok;
            break;
        case ScriptOp::Fps:
            // The rate is set before the game starts (from the script file, or the first line
            // read from standard input); a later line can only confirm it.
            if (c.fps != fps_) {
                ok = false;
                why = "fps " + std::to_string(c.fps) + ": the game runs at " +
                      std::to_string(fps_) +
                      " frames a second (from standard input the rate is --fps or the first line)";
            }
            break;
        default:
            break;
    }
    if (!ok) error_ = ScriptError{c.line, why}.text();
    return ok;
}

ScriptStatus ScriptRunner::next() {
    for (;;) {
        if (cmd_ >= commands_.size()) {
            // A call after a quit or a failure also ends here, since both leave the list used up
            // and the stream dropped.
            if (!stream_) return ScriptStatus::Finished;
            // Commands already carried out are dropped, so a long stream holds one at a time.
            commands_.clear();
            cmd_ = 0;
            ScriptCommand c;
            switch (stream_->next(wait_, c)) {
                case ScriptStream::Result::Command:
                    commands_.push_back(std::move(c));
                    break;
                case ScriptStream::Result::Waiting:
                    // The list is empty and cmd_ is 0, so the next call asks the stream again.
                    return ScriptStatus::Waiting;
                case ScriptStream::Result::End:
                    stream_ = nullptr;
                    return ScriptStatus::Quit;
                case ScriptStream::Result::Error:
                    error_ = stream_->error();
                    stream_ = nullptr;
                    return ScriptStatus::Failed;
            }
        }
        const ScriptCommand& c = commands_[cmd_];
        if (c.op == ScriptOp::Quit) {
            cmd_ = commands_.size();
            stream_ = nullptr;
            return ScriptStatus::Quit;
        }
        uint64_t frames = framesOf(c);
        // A tap takes three calls: step 0 begins the touch, step 1 ends it, and the third finds 2
        // < 2 false and goes straight on to the next command.
        if (step_ < frames) {
            beforeFrame(c, step_);
            ++step_;
            touchesThisFrame_ = 0;
            return ScriptStatus::NeedsFrame;
        }
        // Touch commands step no frames, so many can queue for one. The 1001st in a row leaves
        // cmd_ where it is, and the next call carries out that same command as the first of a new
        // count.
        if (c.op == ScriptOp::Touch && ++touchesThisFrame_ > kMaxTouchesPerFrame) {
            // The touches queued so far go to the game before this one: the reader stops
            // taking commands until the game has caught up.
            touchesThisFrame_ = 0;
            return ScriptStatus::NeedsFrame;
        }
        ++cmd_;
        step_ = 0;
        // A command that stepped frames did its work in beforeFrame(). A wait of zero frames does
        // reach act(), which does nothing and succeeds.
        if (frames == 0 && !act(c)) {
            // The first failure ends the script: the commands left are skipped and the stream is
            // not read again.
            cmd_ = commands_.size();
            stream_ = nullptr;
            return ScriptStatus::Failed;
        }
    }
}

}  // namespace melvane
