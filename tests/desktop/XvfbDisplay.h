// One Xvfb server for the window tests of this process: started on first use on a display
// number it picks itself, stopped when the process ends. Empty when Xvfb is not installed.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <cstdlib>
#include <string>

#ifdef MELVANE_SANITIZE
#include <sanitizer/lsan_interface.h>
#endif

namespace melvane::testing {

class XvfbDisplay {
public:
    /// ":N", or "" when no server could be started.
    static const std::string& name() {
        static XvfbDisplay server;
        return server.display_;
    }

    /// In the sanitizer build, X11, D-Bus and the GL driver (some of it unloaded before exit)
    /// leave allocations LeakSanitizer reports and cannot match by name: leak checking stops
    /// for what this thread allocates from here on, once a test talks to the X server.
    /// Address and undefined-behaviour checks stay on.
    static void ignoreSystemLeaks() {
#ifdef MELVANE_SANITIZE
        static const bool once = (__lsan_disable(), true);
        (void)once;
#endif
    }

    ~XvfbDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    XvfbDisplay() {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) dup2(quiet, 2);
            dup2(fds[1], 1);
            close(fds[0]);
            execlp("Xvfb", "Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The number ends with a newline; a signal may cut the wait short.
        std::string number;
        char c = 0;
        while (pid_ > 0) {
            ssize_t n = read(fds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace melvane::testing
