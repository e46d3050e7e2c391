// The report a crash leaves: made in advance, finished by the fatal signal's handler.
//
// At the start of a session the report's folder is made in the data folder's reports/ under a
// name no report has (".report-pending-XXXXXXXX"), with start/ written, and script.txt and
// log.txt open: the recorder writes its script lines into it 64 KiB at a time and keeps the
// rest in a fixed buffer. On SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT the handler, with
// write, fsync and rename alone and from memory made beforehand, writes that buffer, the frames
// stepped since the last line, the note and `quit`, writes the log's tail, renames the folder to
// "report-FRAME-XXXXXXXX" and lets the signal end the process as it would have (the default action,
// raised again). A session that ends without a crash removes the pending folder.
//
// Only in a plain build: the sanitizer trees keep their own fatal-signal handlers.
#pragma once

#include <memory>
#include <string>

namespace melvane {

class LogTail;
class Recorder;

/// True when this build arms the crash report (not under the sanitizers).
bool crashReportsArmed();

class CrashReport {
public:
    /// Arms the handler for `recorder`'s session, its report in `reportsDir` (reportsFolder's,
    /// ending in '/'); `note` is the note's text after the frame ("(crash), window ..."). Null
    /// (with a line in the log) when the build does not arm it or the folder cannot be made.
    static std::unique_ptr<CrashReport> arm(Recorder& recorder, const LogTail& log,
                                            const std::string& reportsDir, const std::string& note);
    /// Puts the handlers back and removes the pending folder.
    ~CrashReport();
    CrashReport(const CrashReport&) = delete;
    CrashReport& operator=(const CrashReport&) = delete;

private:
    CrashReport() = default;
    std::string pending_;  ///< the pending folder's path
    Recorder* recorder_ = nullptr;
};

}  // namespace melvane
