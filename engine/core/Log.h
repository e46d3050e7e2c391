// The engine log: printf-style developer messages, one line each, no levels.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// Writes one line to the log (a trailing newline is added when missing).
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Where log lines go. The default sink writes to stderr. Returns the previous sink.
using LogSink = std::function<void(std::string_view line)>;
LogSink setLogSink(LogSink sink);

/// Collects log lines while it lives (tests use it to check that something was logged).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines arrive from any thread that logs (the checkpoint worker, the unpack), under the
    // sink's lock; reading takes the same lock, so lines() hands out a copy.
    std::vector<std::string> lines() const;
    /// True when some line contains `needle`.
    bool contains(std::string_view needle) const;
    void clear();

private:
    std::vector<std::string> lines_;
    LogSink previous_;
};

}  // namespace engine
