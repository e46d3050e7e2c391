// Arming the crash report and its fatal-signal handler.
#include "host/desktop/CrashReport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "engine/core/Log.h"
#include "host/desktop/Recording.h"
#include "host/desktop/Reports.h"
#include "host/desktop/Script.h"

namespace melvane {

namespace {

// The handler finds a signal's place in this list and writes the name at the same place in
// kFatalNames, so both keep one order and length. The saved previous actions are indexed the same
// way.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr const char* kFatalNames[] = {"SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT"};
constexpr std::string_view kPendingHead = ".report-pending-";

// Everything the handler uses, made before it can run: no allocation, no stdio in it.
struct Armed {
    // Doubles as the armed flag: while it is null the handler writes no report, and arm refuses to
    // start a second one while it is set.
    const Recorder* recorder = nullptr;
    const LogTail* log = nullptr;
    int reportsFd = -1, folderFd = -1, scriptFd = -1, logFd = -1;
    char pending[64] = {};  ///< the pending folder's name in reports/
    char suffix[9] = {};    ///< the report's eight hex digits
    char note[512] = {};    ///< the note after the frame: " (crash ...), window ..."
    std::size_t noteSize = 0;
    struct sigaction previous[std::size(kFatalSignals)] = {};
};
Armed armed;
// Set by the first fatal signal and never cleared, so a second one, raised inside the handler or
// on another thread, skips the report and goes straight to the default action.
std::atomic<bool> handling{false};
char altStack[64 * 1024];

// Decimal digits of `value` at `out`; their count.
std::size_t digits(uint64_t value, char* out) {
    char reversed[24];
    std::size_t n = 0;
    // Digits come out lowest first and are turned round below: 307 is stored as 7, 0, 3 and copied
    // out as "307", returning 3. The loop runs once even for 0, which gives "0". No terminator is
    // added.
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (std::size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return n;
}

// Carries on after a short write and retries an interrupted one. Any other failure drops the rest,
// since the handler has nowhere to report it.
void put(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void put(int fd, const char* text) {
    put(fd, text, std::strlen(text));
}

void onFatalSignal(int signal) {
    if (!handling.exchange(true) && armed.recorder) {
        char number[24];
        // The buffered lines go first: the frames written below come after them in the script.
        armed.recorder->flushMirror();
        // The frames stepped since the last line: the replay stops on the last whole frame.
        uint64_t frames = armed.recorder->pendingFrames();
        while (frames > 0) {
            // No line carries more than kMaxScriptFrames; a larger count is split over several
            // lines, the last holding the remainder. With nothing pending no line is written.
            const uint64_t n = frames < kMaxScriptFrames ? frames : kMaxScriptFrames;
            put(armed.scriptFd, "frames ");
            put(armed.scriptFd, number, digits(n, number));
            put(armed.scriptFd, "\n");
            frames -= n;
        }
        const uint64_t frame = armed.recorder->frames();
        put(armed.scriptFd, "# report written at frame ");
        put(armed.scriptFd, number, digits(frame, number));
        put(armed.scriptFd, " (crash: ");
        for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
            if (kFatalSignals[i] == signal) put(armed.scriptFd, kFatalNames[i]);
        }
        put(armed.scriptFd, ")");
        put(armed.scriptFd, armed.note, armed.noteSize);
        put(armed.scriptFd, "\nquit\n");
        // Script and log are both synced before the rename, so the folder takes its final name
        // only after its contents were sent to disk.
        fsync(armed.scriptFd);
        armed.log->writeTo(armed.logFd);
        fsync(armed.logFd);
        char name[64] = "report-";
        // 7 is the length of "report-". Frame 1234 moves `at` to 11, the dash goes there, the
        // suffix fills 12 to 19 and the terminator lands at 20. A 20-digit frame still fits in the
        // 64 bytes.
        std::size_t at = 7;
        at += digits(frame, name + at);
        name[at++] = '-';
        std::memcpy(name + at, armed.suffix, 8);
        name[at + 8] = '\0';
        if (renameat(armed.reportsFd, armed.pending, armed.reportsFd, name) == 0) {
            fsync(armed.reportsFd);
        }
    }
    // On to the end the signal would have made without us.
    ::signal(signal, SIG_DFL);
    // The signal stays blocked while its own handler runs. Unblocking it lets raise end the
    // process here instead of leaving the signal pending until the handler returns.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

// Pending folders an earlier session left (one killed outright): the data folder is locked to
// this session, so none of them is another running game's.
void removeStalePending(const std::string& reportsDir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(reportsDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPendingHead, 0) != 0 || name.size() != kPendingHead.size() + 8) continue;
        struct stat st {};
        // lstat does not follow links, so a symbolic link with a matching name is left alone, as
        // is a folder owned by another user.
        if (lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != geteuid()) {
            continue;
        }
        std::filesystem::remove_all(entry.path(), ec);
    }
}

}  // namespace

bool crashReportsArmed() {
#if defined(MELVANE_SANITIZE) || defined(MELVANE_TSAN) || defined(MELVANE_FUZZ)
    return false;
#else
    return true;
#endif
}

std::unique_ptr<CrashReport> CrashReport::arm(Recorder& recorder, const LogTail& log,
                                              const std::string& reportsDir,
                                              const std::string& note) {
    // The armed state and the signal handlers belong to the whole process, so one report at a time
    // can be armed.
    if (!crashReportsArmed() || armed.recorder) return nullptr;
    removeStalePending(reportsDir);
    std::random_device chance;
    // Padded to eight digits (0xbeef gives "0000beef"), because removeStalePending and the
    // handler's copy both count on exactly eight.
    std::snprintf(armed.suffix, sizeof armed.suffix, "%08x", static_cast<unsigned>(chance()));
    std::snprintf(armed.pending, sizeof armed.pending, "%.*s%s",
                  static_cast<int>(kPendingHead.size()), kPendingHead.data(), armed.suffix);
    // Created before the folder, so that an early return destroys it and removes whatever was made
    // under pending_.
    std::unique_ptr<CrashReport> report(new CrashReport());
    report->pending_ = reportsDir + armed.pending;
    std::string error;
    const std::string start = report->pending_ + "/start";
    // Each later step runs only if the ones before it succeeded, so `error` keeps the first
    // failure's text.
    bool made = makePrivateFolder(report->pending_, error) && makePrivateFolder(start, error);
    for (const auto& [name, bytes] : recorder.startFiles()) {
        made = made && writeNewFile(start, name, bytes, error);
    }
    made = made && writeNewFile(report->pending_, "script.txt", "", error) &&
           writeNewFile(report->pending_, "log.txt", "", error);
    if (made) {
        armed.reportsFd = open(reportsDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        armed.folderFd =
            open(report->pending_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Append mode, because the recorder's mirror and the handler both write through this
        // descriptor and each must add at the end.
        armed.scriptFd = armed.folderFd < 0 ? -1
                                            : openat(armed.folderFd, "script.txt",
                                                     O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        armed.logFd = armed.folderFd < 0
                          ? -1
                          : openat(armed.folderFd, "log.txt", O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        made = armed.reportsFd >= 0 && armed.scriptFd >= 0 && armed.logFd >= 0;
        if (!made) error = std::strerror(errno);
    }
    if (!made || !recorder.mirrorTo(armed.scriptFd)) {
        engine::log("crash report: cannot make %s ready: %s; a crash leaves no report",
                    report->pending_.c_str(), error.c_str());
        report->recorder_ = &recorder;  // its destructor takes back what was made
        return nullptr;
    }
    std::snprintf(armed.note, sizeof armed.note, "%s", note.c_str());
    armed.noteSize = std::strlen(armed.note);
    armed.log = &log;
    // Set after the note, log and descriptors are ready and before the handlers are installed, so
    // the handler never sees a half-filled state.
    armed.recorder = &recorder;
    report->recorder_ = &recorder;
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    sigaltstack(&stack, nullptr);  // a stack overflow still gets its report
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    // Without SA_ONSTACK the handler would run on the overflowed stack and the alternate one would
    // go unused.
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        sigaction(kFatalSignals[i], &action, &armed.previous[i]);
    }
    return report;
}

CrashReport::~CrashReport() {
    // True only for a report that was fully armed. After a failed arm armed.recorder is still
    // null, so no handlers are put back, but the cleanup below still runs.
    if (armed.recorder == recorder_ && recorder_) {
        for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
            sigaction(kFatalSignals[i], &armed.previous[i], nullptr);
        }
        armed.recorder = nullptr;
    }
    // The mirror stops before its descriptor is closed; otherwise the recorder could write to a
    // number since reused for another file.
    if (recorder_) recorder_->mirrorTo(-1);
    for (int* fd : {&armed.scriptFd, &armed.logFd, &armed.folderFd, &armed.reportsFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    std::error_code ec;
    if (!pending_.empty()) std::filesystem::remove_all(pending_, ec);
}

}  // namespace melvane
