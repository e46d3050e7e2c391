// Automation scripts: one command a line, '#' starts a comment (at the start of a line or
// after a blank). Coordinates are design units of the window, origin bottom-left, as a finger
// would touch them. The whole script is parsed and checked before any of it runs.
//
//   wait SECONDS            frames N
//   tap X Y                 down X Y     move X Y     up X Y     cancel X Y
//   drag X1 Y1 X2 Y2 [SECONDS]            (SECONDS defaults to 0.2)
//   ad available yes|no     ad watch     ad close
//   background              foreground
//   screenshot FILE.png     dump FILE.json|-
//   wheel X Y DX DY         turns the mouse wheel over X Y by DX, DY notches (fractions too)
//   resize W H              the window's new size in pixels (1 to 16384 each)
//   lowmemory               the system asks for memory back (the window frees the pictures
//                           and texts not on screen)
//   focus in|out            the window gains or loses the keyboard focus: nothing in the game
//                           changes (a window is in the background only when it cannot be
//                           seen), kept so that a report tells the whole session
//   report [DIR]            writes the flight recorder's report now: into the new folder DIR,
//                           else into the data folder's reports/
//   quit
//
// Written by recordings (and usable anywhere):
//   seed N                  the seed of every random generator; the first command only
//   fps N                   frames a second (10 to 240), as --fps N; before every command but
//                           `seed` (read from standard input after `seed`, where the game has
//                           started already, it must agree with the rate it runs at)
//   touch down|move|up|cancel X Y
//                           queues one touch for the next frame without stepping a frame, so
//                           several touches can reach the same frame, as from a real window
//   unpacked                waits for the resource unpacking to end and hands its answer to
//                           the game now, before the next frame; a script holding this command
//                           gets the answer only there, on the frame it names
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Geometry.h"

namespace melvane {

enum class ScriptOp {
    Wait,
    Frames,
    Tap,
    Down,
    Move,
    Up,
    Cancel,
    Drag,
    AdAvailable,
    AdWatch,
    AdClose,
    Background,
    Foreground,
    Screenshot,
    Dump,
    Quit,
    Seed,
    Touch,
    Unpacked,
    Fps,
    Report,
    Wheel,
    Resize,
    LowMemory,
    Focus,
    Crash  ///< only a test build's parser reads it (MELVANE_CRASH_COMMAND)
};

struct ScriptCommand {
    ScriptOp op = ScriptOp::Quit;
    int line = 0;            ///< 1-based line of the script
    engine::Vec2 from;       ///< the point of tap/down/move/up/cancel; drag's start
    engine::Vec2 to;         ///< drag's end; wheel's notches; resize's size
    double seconds = 0.0;    ///< wait, drag
    uint64_t frames = 0;     ///< frames
    bool available = false;  ///< ad available; focus in
    std::string file;        ///< screenshot, dump ("-": standard output), report ("": reports/)
    uint64_t seed = 0;       ///< seed
    int phase = 0;           ///< touch: an engine::TouchPhase
    int fps = 0;             ///< fps
    int signal = 0;          ///< crash: the fatal signal it raises
};

/// The names of the touch phases in a script, in engine::TouchPhase order: what `touch` reads
/// and what a recording writes, so a recorded touch reads back as the same phase.
inline constexpr std::string_view kTouchPhaseNames[] = {"down", "move", "up", "cancel"};

/// The dump file that stands for standard output.
inline constexpr const char* kStandardOutput = "-";

/// Longest wait or drag, in simulated seconds (about 116 days), and most frames of one
/// command: they bound a run and keep the frame counts exact.
inline constexpr double kMaxScriptSeconds = 1.0e7;
inline constexpr uint64_t kMaxScriptFrames = 600'000'000;
inline constexpr double kDefaultDragSeconds = 0.2;

/// Largest script file read (hours of recorded play), and longest line, in bytes: a bigger one
/// is a fault, not a reason to take the memory.
inline constexpr std::size_t kMaxScriptFileBytes = 16u << 20;
inline constexpr std::size_t kMaxScriptLineBytes = 64u << 10;

struct ScriptError {
    int line = 0;
    std::string message;
    /// "script:LINE: message"
    std::string text() const;
};

struct ParsedScript {
    std::vector<ScriptCommand> commands;
    std::optional<ScriptError> error;  ///< the first fault; commands are empty then
};

ParsedScript parseScript(std::string_view text);

/// What one line of a script holds.
enum class LineKind { Command, Blank, Error };
/// Parses one line (numbered `line`) into `command`, or says why it is bad in `error`.
/// `first` tells whether no command came before it (`seed` is valid only then).
LineKind parseScriptLine(std::string_view text, int line, bool first, ScriptCommand& command,
                         std::string& error);

/// True when a parsed script waits for the unpacking with `unpacked`.
bool holdsUnpacked(const std::vector<ScriptCommand>& commands);
/// How loadScript opens its file.
enum class ScriptLinks { Follow, Refuse };
/// Reads and parses a script file; a file that cannot be read, is not a regular file (a folder,
/// a fifo), is larger than kMaxScriptFileBytes or, with ScriptLinks::Refuse, is a link is an
/// error of line 0.
ParsedScript loadScript(const std::string& path, ScriptLinks links = ScriptLinks::Follow);

/// True for a name that stands for a file in the current folder only: not empty, no '/', not
/// "." or "..". A recording's `dump` and `screenshot` lines must name such files.
bool isPlainFileName(std::string_view name);

/// Whole frames of 1/`fps` s that cover `seconds` (at least that much simulated time).
uint64_t framesForSeconds(double seconds, int fps = 60);

}  // namespace melvane
