// Script commands read as they arrive, from standard input or a pipe (--script -): a program
// can send a command, read the dump it asked for and decide the next one.
#pragma once

#include <string>

#include "host/desktop/Script.h"

namespace melvane {

class ScriptStream {
public:
    enum class Result {
        Command,  ///< `command` holds the next command
        Waiting,  ///< no whole line has arrived yet (when not waiting, or a stop signal came)
        End,      ///< the input has ended
        Error     ///< a bad line or a read failure; see error()
    };

    /// Longest line accepted, in bytes: a longer one is a fault, not a reason to grow forever.
    static constexpr std::size_t kMaxLineBytes = kMaxScriptLineBytes;

    /// Reads from the open descriptor `fd`, which stays the caller's.
    explicit ScriptStream(int fd) : fd_(fd) {}

    /// The next command; with `wait` it blocks until a line or the end of the input arrives.
    Result next(bool wait, ScriptCommand& command);
    /// "script:LINE: message" of the fault.
    const std::string& error() const { return error_; }

private:
    /// Moves one whole line out of the buffer into `line`; false when none is complete.
    bool takeLine(std::string& line);
    /// Reads what is there (or waits for something); false at the end or on a failure.
    bool fill(bool wait);
    /// Notes a read failure (errno) as the error; false.
    bool failed();

    int fd_;
    std::string buffer_;
    int line_ = 0;
    bool first_ = true;
    bool leading_ = true;  ///< every command so far was the first `seed`: `fps` may come
    bool ended_ = false;
    std::string error_;
};

}  // namespace melvane
