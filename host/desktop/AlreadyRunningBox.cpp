// The "already running" box, shown from a forked child.
#include "host/desktop/AlreadyRunningBox.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "engine/backend/sdl/SdlPlatform.h"
#include "engine/core/Log.h"
#include "host/desktop/StopSignals.h"

namespace melvane {

// The box runs in a child process so that the game can still answer a stop signal while it is
// up, and the child (with anything the toolkit forks for the box) goes when the game goes.
void showAlreadyRunningBox() {
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        engine::sdl::showMessageBoxWithoutWindow(
            "Melvane is already running. Close the other window first.", "Melvane");
        return;
    }
    if (child == 0) {
        setpgid(0, 0);
        struct sigaction action {};
        action.sa_handler = [](int) { kill(0, SIGKILL); };  // the whole group: the box too
        sigemptyset(&action.sa_mask);
        for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(0);  // the parent went before the request was made
        engine::sdl::showMessageBoxWithoutWindow(
            "Melvane is already running. Close the other window first.", "Melvane");
        _exit(0);
    }
    setpgid(child, child);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) return;
        if (stopSignal() != 0) {
            kill(-child, SIGKILL);
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            engine::log("stopped by %s", stopSignalName(stopSignal()));
            return;
        }
        pollfd wake{stopSignalWakeFd(), POLLIN, 0};
        poll(&wake, wake.fd >= 0 ? 1 : 0, 100);
    }
}

}  // namespace melvane
