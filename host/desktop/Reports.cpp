// Writing the flight recorder out as a report, and keeping the reports folder small.
#include "host/desktop/Reports.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "host/desktop/Recording.h"

namespace melvane {

namespace fs = std::filesystem;

namespace {
// Keeps the newest engine log lines in a fixed ring and writes a session's recorder out as a
// folder that a replay can load. LogTail fills the ring from the log sink; its text goes to
// writeReport as the log, together with the recorder's start files and script. For reports/,
// reportsFolder gives the checked place and newReportName a name in it. pruneReports later deletes
// only folders whose names isReportName accepts, so those two must agree on the shape.
constexpr std::string_view kNoteStart = "report written at frame ";
}

LogTail::LogTail() {
    // The sink holds `this`, so tails that overlap must end in reverse order of creation: each one
    // puts back the sink it found.
    previous_ = engine::setLogSink([this](std::string_view line) {
        {
            // The lock covers only the ring and is released before the line is passed on, so the
            // previous sink runs without it and gets the line uncut.
            std::lock_guard<std::mutex> lock(mutex_);
            Line& slot = lines_[next_];
            const std::size_t size = std::min(line.size(), kLineBytes);
            std::copy_n(line.data(), size, slot.text);
            slot.size = static_cast<unsigned char>(size);
            next_ = (next_ + 1) % kReportLogLines;
            count_ = std::min(count_ + 1, kReportLogLines);
        }
        if (previous_) {
            previous_(line);
        } else {
            std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
        }
    });
}

LogTail::~LogTail() {
    engine::setLogSink(std::move(previous_));
}

std::string LogTail::text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    // Once the ring is full the oldest line sits in the slot to be overwritten next. With 5 lines
    // stored, (5 + 200 - 5) % 200 = 0; when full with next_ at 3, (3 + 200 - 200) % 200 = 3.
    const std::size_t first = (next_ + kReportLogLines - count_) % kReportLogLines;
    for (std::size_t i = 0; i < count_; ++i) {
        const Line& line = lines_[(first + i) % kReportLogLines];
        out.append(line.text, line.size);
        out += '\n';
    }
    return out;
}

void LogTail::writeTo(int fd) const {
    // Copied once without the lock, since the interrupted thread may be holding it; the modulo and
    // the loop's second bound keep every index inside the ring.
    const std::size_t count = count_, next = next_;
    const std::size_t first = (next + kReportLogLines - count) % kReportLogLines;
    for (std::size_t i = 0; i < count && i < kReportLogLines; ++i) {
        const Line& line = lines_[(first + i) % kReportLogLines];
        if (write(fd, line.text, std::min<std::size_t>(line.size, kLineBytes)) < 0 ||
            write(fd, "\n", 1) < 0) {
            return;
        }
    }
}

std::string reportNoteText(const ReportNote& note) {
    return std::string(kNoteStart) + std::to_string(note.frame) + " (" + note.why + ")" +
           reportNoteTail(note);
}

std::string reportNoteTail(const ReportNote& note) {
    return ", window " + std::to_string(note.width) + "x" + std::to_string(note.height) + " " +
           note.fit + ", version " + MELVANE_VERSION;
}

bool writeReport(const Recorder& recorder, const std::string& folder, const ReportNote& note,
                 const std::string& logText, std::string& error) {
    std::string why;
    if (!makePrivateFolder(folder, why)) {
        error = "cannot write the report: " + why;
        return false;
    }
    const std::string start = (fs::path(folder) / "start").string();
    if (!makePrivateFolder(start, why)) {
        error = "cannot write the report: " + why;
        return false;
    }
    for (const auto& [name, bytes] : recorder.startFiles()) {
        if (!writeNewFile(start, name, bytes, error)) return false;
    }
    // The script goes last, so a report cut short by a failed write lacks the file a replay loads
    // first. What was already written stays.
    return writeNewFile(folder, "log.txt", logText, error) &&
           writeNewFile(folder, "script.txt", recorder.reportScript(reportNoteText(note)), error);
}

bool isReportName(std::string_view name) {
    constexpr std::string_view head = "report-";
    if (name.substr(0, head.size()) != head) return false;
    name.remove_prefix(head.size());
    const std::size_t dash = name.find('-');
    // The frame needs 1 to 20 digits, 20 being the length of the largest uint64_t. In
    // "report-1200-0a1b2c3d" the dash is at 4 once the head is gone, leaving a suffix of 8.
    if (dash == 0 || dash == std::string_view::npos || dash > 20) return false;
    for (std::size_t i = 0; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    const std::string_view suffix = name.substr(dash + 1);
    if (suffix.size() != 8) return false;
    return std::all_of(suffix.begin(), suffix.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string newReportName(uint64_t frame) {
    // Outside the game's own generators: a report must not change what the game draws next.
    std::random_device chance;
    // Eight hex digits and the terminating NUL; the zero padding keeps small values at the length
    // isReportName requires.
    char suffix[9];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(chance()));
    return "report-" + std::to_string(frame) + "-" + suffix;
}

std::string reportsFolder(const std::string& dataDir, std::string& error) {
    std::string folder = (fs::path(dataDir) / "reports").string();
    struct stat st {};
    // lstat sees a link itself, even a dangling one, so it is not taken for a missing folder but
    // goes on to the check below.
    if (lstat(folder.c_str(), &st) != 0 && !makePrivateFolder(folder, error)) return {};
    if (!isPrivateFolder(folder, error)) return {};
    return folder + "/";
}

void pruneReports(const std::string& folder, std::size_t keep) {
    struct Found {
        std::string name;
        struct timespec changed;
    };
    std::vector<Found> ours;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isReportName(name)) continue;
        struct stat st {};
        // Not following links makes a link to a folder fail the S_ISDIR test, so it is never
        // counted or removed.
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
        ours.push_back({name, st.st_mtim});
    }
    closedir(dir);
    if (ours.size() <= keep) return;
    std::sort(ours.begin(), ours.end(), [](const Found& a, const Found& b) {
        if (a.changed.tv_sec != b.changed.tv_sec) return a.changed.tv_sec > b.changed.tv_sec;
        if (a.changed.tv_nsec != b.changed.tv_nsec) return a.changed.tv_nsec > b.changed.tv_nsec;
        return a.name > b.name;
    });
    // Sorted newest first, so the first `keep` survive: of 7 reports with keep 5, indexes 5 and 6
    // go. A failed removal is ignored and the rest are still tried.
    for (std::size_t i = keep; i < ours.size(); ++i) {
        std::error_code ec;
        fs::remove_all(fs::path(folder) / ours[i].name, ec);  // links inside go, never followed
    }
}

}  // namespace melvane
