// Bug reports that replay themselves: the flight recorder every session keeps (Recorder in
// memory, Recording.h) written out as a recording folder, with the log's last lines beside it.
//
// A report is a recording folder of the usual layout (0700, start/ and script.txt) plus
// log.txt, which a replay ignores. Its script ends with a note of the frame it was written at
// ("# report written at frame N ...") and `quit`, so that a replay stops exactly there.
// Reports the game files itself go to the data folder's reports/, named report-FRAME-SUFFIX
// (the frame number and eight hex digits of chance); only names of that shape are ever pruned.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Log.h"

namespace melvane {

class Recorder;

/// Lines of log a report carries.
inline constexpr std::size_t kReportLogLines = 200;
/// Reports of the game's own kept in reports/: older ones beyond these go.
inline constexpr std::size_t kReportsKept = 5;

/// Keeps the last kReportLogLines of the engine log while it lives, passing every line on to
/// the sink that was there before.
class LogTail {
public:
    LogTail();
    ~LogTail();
    LogTail(const LogTail&) = delete;
    LogTail& operator=(const LogTail&) = delete;
    /// The lines kept, oldest first, one '\n' after each.
    std::string text() const;
    /// The same written to `fd` with write(2) alone, from the fixed memory the lines are kept
    /// in: what a fatal signal's handler may do (a line being stored at that moment may come
    /// out cut).
    void writeTo(int fd) const;

    /// Longest line kept, in bytes: a longer one is cut.
    static constexpr std::size_t kLineBytes = 255;

private:
    struct Line {
        unsigned char size;
        char text[kLineBytes];
    };
    mutable std::mutex mutex_;
    // Fixed memory, so that the crash handler reads it without taking a lock or following a
    // pointer that may be changing.
    Line lines_[kReportLogLines] = {};
    std::size_t next_ = 0;   ///< the slot the next line goes into
    std::size_t count_ = 0;  ///< slots in use
    engine::LogSink previous_;
};

/// What a report says of the session besides its input: where it was written and how the
/// window was (the replay plays headless at the recorded size).
struct ReportNote {
    uint64_t frame = 0;
    int width = 0, height = 0;
    const char* fit = "letterbox";
    const char* why = "asked for";  ///< "F12", "report", "crash"
};
/// The note's comment line (without '#' and newline).
std::string reportNoteText(const ReportNote& note);
/// What the note says after "(why)": the window and the version.
std::string reportNoteTail(const ReportNote& note);

/// Writes the report of `recorder` into the new folder `folder` (made 0700 as --record makes
/// one: an existing folder or link is refused). False and why when it cannot.
bool writeReport(const Recorder& recorder, const std::string& folder, const ReportNote& note,
                 const std::string& logText, std::string& error);

/// True for a name of the game's own reports: "report-" digits "-" eight lowercase hex digits.
bool isReportName(std::string_view name);
/// A new name of that shape for a report written at `frame`.
std::string newReportName(uint64_t frame);
/// The data folder's reports/ (with its trailing '/'), made 0700 when missing; "" and why when
/// it cannot be used (a link, another user's, writable by others).
std::string reportsFolder(const std::string& dataDir, std::string& error);
/// Removes the game's own reports in `folder` beyond the newest `keep` (by the time their
/// folders were last changed, then name); anything not of the report shape, not a folder or
/// not this user's stays.
void pruneReports(const std::string& folder, std::size_t keep = kReportsKept);

}  // namespace melvane
