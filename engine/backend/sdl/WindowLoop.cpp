/*
 * Catches up with the real clock by running several fixed steps before one present.
 */
#include "engine/backend/sdl/WindowLoop.h"

#include "engine/backend/sdl/SdlWindow.h"

namespace engine::sdl {

void runWindowLoop(SdlWindow& window, double frameSeconds, const WindowLoopHooks& hooks) {
    while (window.pumpEvents()) {
        if (hooks.stopNow && hooks.stopNow()) return;
        const int due = window.framesDue(frameSeconds);
        if (due == 0) {
            window.idle();
            continue;
        }
        // With steps of 1/60 s, the quarter-second cap in framesDue allows at most 15 here.
        for (int i = 0; i < due; ++i) {
            if (!hooks.step()) return;
        }
        window.present();
    }
}

}  // namespace engine::sdl
