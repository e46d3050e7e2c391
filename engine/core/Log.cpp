/*
 * Formats a printf-style message into one line and hands it to the current sink, or to stderr when
 * no sink is set. The sink and the lines held by each LogCapture share one mutex, which is held
 * while the sink runs. A sink must therefore not call log() or setLogSink() itself, as the mutex
 * is not recursive. A capture installs itself as the sink and puts the previous one back when
 * destroyed, so nested captures must end in reverse order.
 */
#include "engine/core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace engine {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

// A function-local static is built on first use, so logging works even during the set-up of other
// statics.
LogSink& currentSink() {
    static LogSink sink;
    return sink;
}

}  // namespace

void log(const char* format, ...) {
    char stackBuffer[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up `args`, so a second pass over a long message needs its own copy.
    va_copy(copy, args);
    int needed = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, args);
    va_end(args);
    std::string line;
    if (needed < 0) {
        // On a formatting error the raw format string is logged, so the message is not lost.
        line = format;
    } else if (static_cast<size_t>(needed) < sizeof stackBuffer) {
        line.assign(stackBuffer, static_cast<size_t>(needed));
    } else {
        // vsnprintf returns the full length without the terminator. A 512-character message does
        // not fit in 512 bytes, so 513 are reserved, filled, then cut back to 512 to drop the
        // terminator.
        line.resize(static_cast<size_t>(needed) + 1);
        std::vsnprintf(line.data(), line.size(), format, copy);
        line.resize(static_cast<size_t>(needed));
    }
    va_end(copy);
    while (!line.empty() && line.back() == '\n') line.pop_back();

    // The host's unpack thread may log too, so the sink is guarded.
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (currentSink()) {
        currentSink()(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

LogSink setLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    LogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

LogCapture::LogCapture() {
    // No lock is taken here because log() already holds the mutex when it calls the sink. The text
    // is copied since the view is only good during the call.
    previous_ = setLogSink([this](std::string_view line) { lines_.emplace_back(line); });
}

LogCapture::~LogCapture() {
    setLogSink(std::move(previous_));
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(sinkMutex());
    return lines_;
}

bool LogCapture::contains(std::string_view needle) const {
    std::lock_guard<std::mutex> lock(sinkMutex());
    for (const auto& l : lines_) {
        if (l.find(needle) != std::string::npos) return true;
    }
    return false;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(sinkMutex());
    lines_.clear();
}

}  // namespace engine
