// Handling the signals that stop the game.
#include "host/desktop/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace melvane {

namespace {

volatile sig_atomic_t stopAsked = 0;
int wakePipe[2] = {-1, -1};

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Only async-signal-safe calls here: the main loop does the work.
extern "C" void onStopSignal(int signal) {
    if (stopAsked != 0) {
        // Asked twice: whatever the game is stuck in, the default action ends it now.
        ::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    stopAsked = signal;
    const int saved = errno;
    const char byte = 1;
    // The pipe is non-blocking: a full one is already readable, which is all it is for.
    [[maybe_unused]] ssize_t n = write(wakePipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

void installStopSignals() {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakePipe[0] = wakePipe[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
    // Blocking reads and writes carry on; the loops poll the wake descriptor instead.
    action.sa_flags = SA_RESTART;
    for (int s : kStopSignals) {
        // A signal the caller ignores (nohup's SIGHUP, a background job's SIGINT) stays ignored.
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

int stopSignal() {
    return stopAsked;
}

int stopSignalWakeFd() {
    return wakePipe[0];
}

const char* stopSignalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default: {
            static char text[24];
            std::snprintf(text, sizeof text, "signal %d", signal);
            return text;
        }
    }
}

void clearStopSignal() {
    stopAsked = 0;
    char drain[64];
    while (wakePipe[0] >= 0 && read(wakePipe[0], drain, sizeof drain) > 0) {
    }
}

}  // namespace melvane
