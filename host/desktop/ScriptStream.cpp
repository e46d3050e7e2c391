// Reading script commands as they arrive.
#include "host/desktop/ScriptStream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/desktop/StopSignals.h"

namespace melvane {

// Cuts the bytes of a descriptor into lines and parses them into commands. next() uses up the
// whole lines in buffer_ before it calls fill() for more, so one read can serve several calls, and
// a partial line stays there between calls. Once ended_ is set, takeLine() also gives out a last
// line without a newline.
bool ScriptStream::takeLine(std::string& line) {
    std::size_t end = buffer_.find('\n');
    if (end == std::string::npos) {
        // The last line of an input may lack its line end.
        if (!ended_ || buffer_.empty()) return false;
        end = buffer_.size();
    }
    line = buffer_.substr(0, end);
    buffer_.erase(0, end < buffer_.size() ? end + 1 : end);
    return true;
}

bool ScriptStream::failed() {
    // The line being read is not counted yet, hence the + 1.
    error_ = ScriptError{line_ + 1, std::string("cannot read the script: ") + std::strerror(errno)}
                 .text();
    return false;
}

// True does not mean that bytes came: a stop signal, an empty poll and the end of the input return
// it too, so next() compares the buffer's size and looks at ended_.
bool ScriptStream::fill(bool wait) {
    // A stop signal wakes a run that waits for its next command.
    pollfd p[2] = {{fd_, POLLIN, 0}, {stopSignalWakeFd(), POLLIN, 0}};
    int ready = 0;
    do {
        // Checked again after each interrupted poll, or a signal that broke the wait would be
        // followed by another wait.
        if (stopSignal() != 0) return true;
        ready = poll(p, p[1].fd >= 0 ? 2 : 1, wait ? -1 : 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return failed();
    // When only the wake descriptor is ready, a read of fd_ could block.
    if (ready == 0 || p[0].revents == 0) return true;
    char chunk[4096];
    ssize_t n = 0;
    do {
        n = read(fd_, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return failed();
    if (n == 0) {
        ended_ = true;
        return true;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

ScriptStream::Result ScriptStream::next(bool wait, ScriptCommand& command) {
    for (;;) {
        std::string line;
        while (takeLine(line)) {
            ++line_;
            std::string why;
            switch (parseScriptLine(line, line_, first_, command, why)) {
                case LineKind::Blank:
                    continue;
                case LineKind::Error:
                    error_ = ScriptError{line_, why}.text();
                    return Result::Error;
                case LineKind::Command:
                    // The same place for `fps` as in a script file (parseScript).
                    if (command.op == ScriptOp::Fps && !leading_) {
                        error_ = ScriptError{line_, "fps must come before every command but seed"}
                                     .text();
                        return Result::Error;
                    }
                    // After a first seed this stays true, so fps may follow; the fps then clears
                    // it, and a second fps is an error.
                    leading_ = command.op == ScriptOp::Seed && first_;
                    first_ = false;
                    return Result::Command;
            }
        }
        // No newline is left in the buffer here, so its size is that of one unfinished line.
        if (buffer_.size() > kMaxLineBytes) {
            error_ = ScriptError{line_ + 1, "the line is longer than 65536 bytes"}.text();
            return Result::Error;
        }
        if (ended_) return Result::End;
        std::size_t before = buffer_.size();
        if (!fill(wait)) return Result::Error;
        if ((!wait || stopSignal() != 0) && buffer_.size() == before && !ended_) {
            return Result::Waiting;
        }
    }
}

}  // namespace melvane
