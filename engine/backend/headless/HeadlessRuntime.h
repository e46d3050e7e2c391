// The headless backend: a fresh engine with no window, stepped in fixed frames (1/60 s unless
// a test sets another rate).
// Tests and the --headless host drive it; sounds, links and message boxes are recorded.
//
// Configured by its constructor (the window size in pixels) and setFrameSeconds (the fixed
// step). Uses: engine/core (the director it steps, the recording platform it installs, touch
// in design units), engine/media (Audio.h: the recording audio backend). No third-party
// library, no display. Public: this one header, the whole module.
#pragma once

#include "engine/core/Director.h"
#include "engine/core/Geometry.h"
#include "engine/core/Platform.h"

namespace engine {

class HeadlessRuntime {
public:
    static constexpr float kFrameSeconds = 1.f / 60.f;

    /// Resets the director, sets the window size and installs recording services.
    explicit HeadlessRuntime(Size windowPixels = {1024, 768});
    /// Resets the director again so that no scene outlives the runtime.
    ~HeadlessRuntime();
    HeadlessRuntime(const HeadlessRuntime&) = delete;
    HeadlessRuntime& operator=(const HeadlessRuntime&) = delete;

    /// The seconds each frame stands for from now on (default kFrameSeconds), as a host
    /// running at another frame rate steps them; the director's frame interval follows.
    void setFrameSeconds(float seconds);
    float frameSeconds() const { return frameSeconds_; }

    void stepFrames(int count);
    /// Steps whole frames until at least `seconds` of simulated time have passed.
    void advance(double seconds);

    // Touches in design units (origin bottom-left); each is delivered at the start of the
    // next frame, and these helpers step that frame.
    void touchDown(Vec2 design);
    void touchMove(Vec2 design);
    void touchUp(Vec2 design);
    void touchCancel(Vec2 design);
    /// Down, one frame, up, one frame.
    void tap(Vec2 design);
    /// Down at `from`, moves over `seconds` (one per frame), up at `to`.
    void drag(Vec2 from, Vec2 to, float seconds = 0.2f);
    /// The same in view pixels (origin top-left).
    void touchDownPixels(Vec2 view);
    void touchUpPixels(Vec2 view);

    RecordingPlatform& recorded() { return *platform_; }

private:
    RecordingPlatform* platform_ = nullptr;
    float frameSeconds_ = kFrameSeconds;
};

}  // namespace engine
