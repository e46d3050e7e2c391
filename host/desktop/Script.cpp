// Parsing automation scripts.
#include "host/desktop/Script.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "host/desktop/CommandLine.h"
#include "host/desktop/FrameRate.h"

namespace melvane {

namespace {

// The returned views point into `line`, so they are valid only while the caller's text lives. A
// newline is not counted as a blank, because parseScript has already split the text at newlines.
std::vector<std::string_view> tokenize(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
    };
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        // A '#' is looked for only where a token would start, so `tap 1 2 #x` gives three tokens,
        // while `a#b` stays one token with its '#'.
        if (i >= line.size() || line[i] == '#') break;
        std::size_t start = i;
        while (i < line.size() && !blank(line[i])) ++i;
        tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

// Shown in messages: a token cut short and with anything unprintable replaced.
std::string quoted(std::string_view token) {
    std::string out = "'";
    for (std::size_t i = 0; i < token.size() && i < 40; ++i) {
        auto c = static_cast<unsigned char>(token[i]);
        out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
    if (token.size() > 40) out += "...";
    return out + "'";
}

// Holds the tokens of one line while they are turned into a ScriptCommand. Token 0 is the
// command's name and the arguments start at index 1. The readers index `tokens` without a bounds
// check and rely on `count` having run first. A method that returns false has put its reason in
// `error`.
struct LineParser {
    std::vector<std::string_view> tokens;
    bool first = false;
    std::string error;

    bool count(std::size_t low, std::size_t high, const char* usage) {
        // The name is not an argument, hence the minus one. The size is unsigned and would wrap
        // for an empty list, so there must be at least one token.
        std::size_t n = tokens.size() - 1;
        if (n < low || n > high) {
            error = std::string(n < low ? "missing argument: " : "too many arguments: ") +
                    "usage is '" + usage + "'";
            return false;
        }
        return true;
    }

    bool number(std::size_t index, const char* what, double& out) {
        std::string_view t = tokens[index];
        double v = 0.0;
        // from_chars ignores the locale and takes no leading '+'. Comparing `ptr` with the end
        // refuses a token that is only partly a number, such as `12abc`. A value too large for a
        // double, such as `1e999`, comes back as an error and gets the same message.
        auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec != std::errc() || ptr != t.data() + t.size()) {
            error = std::string(what) + " " + quoted(t) + " is not a number";
            return false;
        }
        // from_chars reads `inf` and `nan` as valid numbers. They are stopped here because a NaN
        // would pass the range checks of the callers, every comparison with it being false.
        if (!std::isfinite(v)) {
            error = std::string(what) + " " + quoted(t) + " is not a finite number";
            return false;
        }
        out = v;
        return true;
    }

    // Reads two tokens, at `index` and `index + 1`, so the caller must have made sure that both
    // exist. `out` is left untouched on failure.
    bool point(std::size_t index, engine::Vec2& out) {
        double x = 0, y = 0;
        if (!number(index, "X", x) || !number(index + 1, "Y", y)) return false;
        // A coordinate past what a float holds would turn infinite on the way.
        if (std::fabs(x) > 1e30 || std::fabs(y) > 1e30) {
            error = "coordinate out of range";
            return false;
        }
        out = {static_cast<float>(x), static_cast<float>(y)};
        return true;
    }

    bool seconds(std::size_t index, double& out) {
        if (!number(index, "SECONDS", out)) return false;
        if (out < 0.0 || out > kMaxScriptSeconds) {
            error = "SECONDS must be from 0 to 10000000";
            return false;
        }
        return true;
    }

    bool file(std::size_t index, const char* extension, std::string& out) {
        // The token is taken as it stands, without quoting or escapes, so a file name holding a
        // blank cannot be written in a script.
        out = std::string(tokens[index]);
        if (!hasExtension(out, extension)) {
            error = "the file must end in " + std::string(extension);
            return false;
        }
        return true;
    }

    // The arguments of each command, read once their number is checked.
    bool waitArguments(ScriptCommand& c) { return seconds(1, c.seconds); }
    bool pointArguments(ScriptCommand& c) { return point(1, c.from); }
    bool frameArguments(ScriptCommand& c) {
        std::string_view t = tokens[1];
        // The target is unsigned, so a minus sign is refused by from_chars itself. A number too
        // large for 64 bits is refused through `ec`, and one that fits but passes the cap through
        // the last comparison.
        auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), c.frames);
        if (ec != std::errc() || ptr != t.data() + t.size() || c.frames > kMaxScriptFrames) {
            error = "N " + quoted(t) + " must be a whole number from 0 to 600000000";
            return false;
        }
        return true;
    }
    bool dragArguments(ScriptCommand& c) {
        // The default goes in first and is replaced only when a fifth argument is there: with the
        // name, `drag 0 0 5 5` has five tokens, and a sixth one is SECONDS at index 5.
        c.seconds = kDefaultDragSeconds;
        return point(1, c.from) && point(3, c.to) && (tokens.size() < 6 || seconds(5, c.seconds));
    }
    // "ad" counts its arguments itself: each of its words takes its own.
    bool adArguments(ScriptCommand& c) {
        // A bare `ad` leaves `sub` empty. That matches none of the words below and ends in the
        // last error, without reading tokens[1].
        std::string_view sub = tokens.size() > 1 ? tokens[1] : std::string_view{};
        if (sub == "available") {
            // The table row for `ad` carries AdAvailable for all three forms, so each branch sets
            // its own operation over it.
            c.op = ScriptOp::AdAvailable;
            if (!count(2, 2, "ad available yes|no")) return false;
            if (tokens[2] != "yes" && tokens[2] != "no") {
                error = "ad available takes yes or no, not " + quoted(tokens[2]);
                return false;
            }
            c.available = tokens[2] == "yes";
            return true;
        }
        if (sub == "watch") {
            c.op = ScriptOp::AdWatch;
            return count(1, 1, "ad watch");
        }
        if (sub == "close") {
            c.op = ScriptOp::AdClose;
            return count(1, 1, "ad close");
        }
        error = "ad takes available, watch or close";
        return false;
    }
    bool screenshotArguments(ScriptCommand& c) { return file(1, ".png", c.file); }
    bool dumpArguments(ScriptCommand& c) {
        // Tested before the extension, since "-" does not end in .json and `file` would refuse it.
        if (tokens[1] == kStandardOutput) {
            c.file = kStandardOutput;
            return true;
        }
        return file(1, ".json", c.file);
    }
    bool seedArguments(ScriptCommand& c) {
        if (!first) {
            error = "seed must be the first command";
            return false;
        }
        std::string_view t = tokens[1];
        auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), c.seed);
        if (t.empty() || ec != std::errc() || ptr != t.data() + t.size()) {
            error = "N " + quoted(t) + " must be a whole number from 0 to 18446744073709551615";
            return false;
        }
        return true;
    }
    bool fpsArguments(ScriptCommand& c) {
        if (!parseFramesPerSecond(tokens[1], c.fps)) {
            error = "N " + quoted(tokens[1]) + " must be a whole number from 10 to 240";
            return false;
        }
        return true;
    }
    // The second pair is the notches and not a position, but it is read by the same `point`, so
    // negative and fractional values pass and the same magnitude limit holds.
    bool wheelArguments(ScriptCommand& c) { return point(1, c.from) && point(3, c.to); }
    bool focusArguments(ScriptCommand& c) {
        if (tokens[1] != "in" && tokens[1] != "out") {
            error = "focus takes in or out, not " + quoted(tokens[1]);
            return false;
        }
        // Shares the field that `ad available` uses; the command's `op` tells which meaning it
        // has.
        c.available = tokens[1] == "in";
        return true;
    }
    bool resizeArguments(ScriptCommand& c) {
        double size[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            if (!number(1 + i, i == 0 ? "W" : "H", size[i])) return false;
            // The sizes are read as doubles, so `1e3` passes as 1000, while 1.5 differs from its
            // floor and is refused. Whole numbers up to 16384 are exact in a float, so the
            // conversion below loses nothing.
            if (size[i] < 1 || size[i] > 16384 || size[i] != std::floor(size[i])) {
                error = "W and H must be whole numbers from 1 to 16384";
                return false;
            }
        }
        c.to = {static_cast<float>(size[0]), static_cast<float>(size[1])};
        return true;
    }
    bool reportArguments(ScriptCommand& c) {
        // Without a directory `file` stays empty, which is how the command says that the default
        // folder is meant.
        if (tokens.size() > 1) c.file = std::string(tokens[1]);
        return true;
    }
#ifdef MELVANE_CRASH_COMMAND
    // The test build's `crash segv|bus|fpe|ill|abort`: the fatal signal, as a fault would raise it.
    bool crashArguments(ScriptCommand& c) {
        static constexpr std::pair<std::string_view, int> kSignals[] = {{"segv", SIGSEGV},
                                                                        {"bus", SIGBUS},
                                                                        {"fpe", SIGFPE},
                                                                        {"ill", SIGILL},
                                                                        {"abort", SIGABRT}};
        for (const auto& [name, signal] : kSignals) {
            if (tokens[1] == name) {
                c.signal = signal;
                return true;
            }
        }
        error = "crash takes segv, bus, fpe, ill or abort";
        return false;
    }
#endif
    bool touchArguments(ScriptCommand& c) {
        auto it = std::find(std::begin(kTouchPhaseNames), std::end(kTouchPhaseNames), tokens[1]);
        if (it == std::end(kTouchPhaseNames)) {
            error = "touch takes down, move, up or cancel, not " + quoted(tokens[1]);
            return false;
        }
        // The position in the name table becomes the phase: `up` is at index 2 and gives phase 2.
        // The order of kTouchPhaseNames must therefore follow engine::TouchPhase.
        c.phase = static_cast<int>(it - std::begin(kTouchPhaseNames));
        return point(2, c.from);
    }

    bool parse(ScriptCommand& c) {
        /// One command of the script: its name, the shape of its arguments (how many, as its
        /// usage says) and what reads them.
        struct Command {
            const char* name;
            ScriptOp op;
            std::size_t least, most;                   ///< how many arguments it takes
            const char* usage;                         ///< nullptr: the reader counts them itself
            bool (LineParser::*read)(ScriptCommand&);  ///< nullptr: nothing more to read
        };
        // A new command needs a row here and, if it takes arguments, a reader. `least` must cover
        // every token its reader indexes unconditionally, because that count is the reader's only
        // bounds check.
        static constexpr Command kCommands[] = {
            {"wait", ScriptOp::Wait, 1, 1, "wait SECONDS", &LineParser::waitArguments},
            {"frames", ScriptOp::Frames, 1, 1, "frames N", &LineParser::frameArguments},
            {"tap", ScriptOp::Tap, 2, 2, "tap X Y", &LineParser::pointArguments},
            {"down", ScriptOp::Down, 2, 2, "down X Y", &LineParser::pointArguments},
            {"move", ScriptOp::Move, 2, 2, "move X Y", &LineParser::pointArguments},
            {"up", ScriptOp::Up, 2, 2, "up X Y", &LineParser::pointArguments},
            {"cancel", ScriptOp::Cancel, 2, 2, "cancel X Y", &LineParser::pointArguments},
            {"drag", ScriptOp::Drag, 4, 5, "drag X1 Y1 X2 Y2 [SECONDS]",
             &LineParser::dragArguments},
            {"ad", ScriptOp::AdAvailable, 0, 0, nullptr, &LineParser::adArguments},
            {"background", ScriptOp::Background, 0, 0, "background", nullptr},
            {"foreground", ScriptOp::Foreground, 0, 0, "foreground", nullptr},
            {"quit", ScriptOp::Quit, 0, 0, "quit", nullptr},
            {"screenshot", ScriptOp::Screenshot, 1, 1, "screenshot FILE.png",
             &LineParser::screenshotArguments},
            {"dump", ScriptOp::Dump, 1, 1, "dump FILE.json|-", &LineParser::dumpArguments},
            {"seed", ScriptOp::Seed, 1, 1, "seed N", &LineParser::seedArguments},
            {"fps", ScriptOp::Fps, 1, 1, "fps N", &LineParser::fpsArguments},
            {"touch", ScriptOp::Touch, 3, 3, "touch down|move|up|cancel X Y",
             &LineParser::touchArguments},
            {"unpacked", ScriptOp::Unpacked, 0, 0, "unpacked", nullptr},
            {"wheel", ScriptOp::Wheel, 4, 4, "wheel X Y DX DY", &LineParser::wheelArguments},
            {"resize", ScriptOp::Resize, 2, 2, "resize W H", &LineParser::resizeArguments},
            {"report", ScriptOp::Report, 0, 1, "report [DIR]", &LineParser::reportArguments},
            {"lowmemory", ScriptOp::LowMemory, 0, 0, "lowmemory", nullptr},
            {"focus", ScriptOp::Focus, 1, 1, "focus in|out", &LineParser::focusArguments},
#ifdef MELVANE_CRASH_COMMAND
            {"crash", ScriptOp::Crash, 1, 1, "crash SIGNAL", &LineParser::crashArguments},
#endif
        };
        const std::string_view op = tokens[0];
        for (const Command& command : kCommands) {
            if (op != command.name) continue;
            c.op = command.op;
            // Must come before the reader is called. A row without a usage text skips it, and its
            // reader has to count for itself, as `adArguments` does.
            if (command.usage && !count(command.least, command.most, command.usage)) return false;
            return !command.read || (this->*command.read)(c);
        }
        error = "unknown command " + quoted(op);
        return false;
    }
};

}  // namespace

std::string ScriptError::text() const {
    return "script:" + std::to_string(line) + ": " + message;
}

// Rounds up, so 0.51 s at 60 frames a second is 30.6 and gives 31 frames. Zero seconds falls just
// below zero through the allowance, and the last line turns that into 0 frames.
uint64_t framesForSeconds(double seconds, int fps) {
    // The small allowance keeps 0.5 s at 30 frames of 1/60 s, though 1/60 is not exact.
    double frames = std::ceil(seconds * static_cast<double>(fps) - 1e-6);
    return frames <= 0.0 ? 0 : static_cast<uint64_t>(frames);
}

LineKind parseScriptLine(std::string_view text, int line, bool first, ScriptCommand& command,
                         std::string& error) {
    // tokenize does not treat a NUL as a blank, so it would stay inside a token, for instance a
    // file name that a C string would then cut short.
    if (text.find('\0') != std::string_view::npos) {
        error = "the line holds a NUL byte";
        return LineKind::Error;
    }
    LineParser parser{tokenize(text), first, {}};
    if (parser.tokens.empty()) return LineKind::Blank;
    // Clears every field, so a caller that reuses one command for many lines carries nothing over.
    // A blank line returns earlier and leaves `command` as it was; after an error it may be partly
    // filled.
    command = ScriptCommand{};
    command.line = line;
    if (!parser.parse(command)) {
        error = parser.error;
        return LineKind::Error;
    }
    return LineKind::Command;
}

bool holdsUnpacked(const std::vector<ScriptCommand>& commands) {
    return std::any_of(commands.begin(), commands.end(),
                       [](const ScriptCommand& c) { return c.op == ScriptOp::Unpacked; });
}

ParsedScript parseScript(std::string_view text) {
    ParsedScript result;
    // The rate is fixed before the first frame: `fps` comes first, or right after `seed`.
    bool leading = true;
    int lineNumber = 0;
    std::size_t pos = 0;
    // With `<=`, empty text and the part after a final newline are each seen as one blank line,
    // which adds no command. Then `pos` becomes size + 1 and the loop ends.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        ++lineNumber;
        pos = end + 1;
        ScriptCommand command;
        std::string error;
        // Checked before the line is split into tokens, and comments count towards the length too.
        if (line.size() > kMaxScriptLineBytes) {
            result.commands.clear();
            result.error = ScriptError{lineNumber, "the line is longer than 65536 bytes"};
            return result;
        }
        switch (parseScriptLine(line, lineNumber, result.commands.empty(), command, error)) {
            case LineKind::Blank:
                break;
            case LineKind::Error:
                // Commands already parsed are dropped, so a caller never gets the sound beginning
                // of a faulty script.
                result.commands.clear();
                result.error = ScriptError{lineNumber, error};
                return result;
            case LineKind::Command:
                if (command.op == ScriptOp::Fps && !leading) {
                    result.commands.clear();
                    result.error =
                        ScriptError{lineNumber, "fps must come before every command but seed"};
                    return result;
                }
                // Evaluated before the push, while the list still tells whether this is the first
                // command. After `seed 1` it stays true and `fps 30` is accepted; that `fps` then
                // makes it false, so a second one is refused.
                leading = command.op == ScriptOp::Seed && result.commands.empty();
                result.commands.push_back(std::move(command));
                break;
        }
    }
    return result;
}

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

ParsedScript loadScript(const std::string& path, ScriptLinks links) {
    auto fail = [&](const std::string& why) {
        ParsedScript result;
        result.error = ScriptError{0, "cannot read " + path + ": " + why};
        return result;
    };
    // Non-blocking, so that a fifo in the script's place is refused instead of waited on.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // Makes open itself fail with ELOOP when the last part of the path is a link, with no gap
    // between a check and the opening.
    if (links == ScriptLinks::Refuse) flags |= O_NOFOLLOW;
    const int fd = open(path.c_str(), flags);
    if (fd < 0) return fail(errno == ELOOP ? "it is a link" : std::strerror(errno));
    // Closes the descriptor on every way out of the function, including the failures inside the
    // read loop.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks about the open descriptor and not the path, so the checks below concern the very file
    // that is read, even if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0) return fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail("it is a folder");
    if (!S_ISREG(st.st_mode)) {
        // A pipe of the player's own is read as it comes with --script -.
        const bool pipe = S_ISFIFO(st.st_mode) && links == ScriptLinks::Follow;
        return fail(pipe ? "it is not a regular file (a pipe goes to --script -)"
                         : "it is not a regular file");
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxScriptFileBytes) {
        return fail("it is larger than 16 MiB");
    }
    // Read up to one byte past the cap, whatever size the file claims: it may still grow.
    std::string content;
    // The extra byte lets an unchanged file end without growing the buffer: 100 bytes are read
    // into 101, and the next read returns 0. It also keeps the buffer from being empty for an
    // empty file.
    content.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t have = 0;
    for (;;) {
        // A full buffer means that the file holds more than expected. Its size doubles, from 101
        // to 202 for example, but never beyond the cap plus one byte; filling that last byte
        // proves the file too large.
        if (have == content.size()) {
            if (content.size() > kMaxScriptFileBytes) return fail("it is larger than 16 MiB");
            content.resize(std::min(content.size() * 2, kMaxScriptFileBytes + 1));
        }
        ssize_t n = read(fd, content.data() + have, content.size() - have);
        // A read interrupted by a signal has taken nothing and is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    // Drops the unused tail. Its zero bytes would otherwise reach the last line, which
    // parseScriptLine refuses when it holds a NUL.
    content.resize(have);
    // The tokens point into `content` only during the parse; file names are copied into the
    // commands' own strings, so the result outlives this buffer.
    return parseScript(content);
}

}  // namespace melvane
