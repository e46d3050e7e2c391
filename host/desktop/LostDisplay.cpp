#include "host/desktop/LostDisplay.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "engine/core/Log.h"
#include "host/desktop/CommandLineApp.h"

namespace desktop {
namespace {

// Xlib's types, without its headers: a display is only passed through.
using IoErrorHandler = int (*)(void* display);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler handler);

std::function<void()>& checkpoint() {
    static std::function<void()> slot;
    return slot;
}

std::atomic<bool> gLost{false};

int displayLost(void*) {
    // A second lost connection (another display of the process, or one found while saving)
    // must not start the checkpoint again.
    if (gLost.exchange(true)) ::_exit(melvane::kExitDisplayLost);
    engine::log("display lost (the X server went away): saving and closing");
    if (checkpoint()) checkpoint()();
    engine::log("display lost: saved; exit status %d", melvane::kExitDisplayLost);
    // Not exit(): static objects of SDL and the GL driver would talk to the lost server again.
    ::_exit(melvane::kExitDisplayLost);
}

}  // namespace

void takeExitCheckpointWhenDisplayIsLost(std::function<void()> exitCheckpoint) {
    // Only the Xlib the process has already loaded (SDL loads it when it picks the X11 video
    // driver): never a second copy of the library.
    void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (x11 == nullptr) return;
    void* found = ::dlsym(x11, "XSetIOErrorHandler");
    if (found == nullptr) {
        ::dlclose(x11);
        return;
    }
    checkpoint() = std::move(exitCheckpoint);
    SetIoErrorHandler set;
    std::memcpy(&set, &found, sizeof set);
    set(&displayLost);
    // The library stays loaded (SDL holds it): dropping our reference changes nothing.
    ::dlclose(x11);
}

}  // namespace desktop
